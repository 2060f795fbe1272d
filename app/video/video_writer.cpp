/*
 * Encodes whole pictures and mono 16-bit samples into one file with a video and an audio stream.
 * The constructor prepares the encoders, converters and muxer and writes the header. Pictures are
 * converted or copied into one reused frame; samples go through an optional resampler into a FIFO,
 * from which sendAudio cuts frames of the size the encoder takes. Both paths end in encode(),
 * which hands the packets to the muxer. The first failure stays in error_ and turns later
 * additions into no-ops. finish() has to be called to complete the file, since destruction only
 * releases resources.
 */
#include "app/video/video_writer.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace video {

namespace {

// What a container implies. The encoders are looked up by these exact names, so another H.264 or
// VP9 encoder in the ffmpeg build does not stand in.
struct Choice {
  const char* muxer;
  const char* videoCodec;
  AVPixelFormat pixels;
  const char* audioCodec;
  AVSampleFormat samples;
  int audioRate;  // 0: the samples' own
};

Choice choiceFor(Container c) {
  switch (c) {
    case Container::kMp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP, 48000};
    case Container::kWebm:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_FLT, 48000};
    case Container::kMatroska: break;
  }
  // 0x00RRGGBB words are this pixel format in memory on any byte order.
  return {"matroska", "ffv1", AV_PIX_FMT_0RGB32, "flac", AV_SAMPLE_FMT_S16, 0};
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Owns the ffmpeg objects. Pointers stay null until the constructor reaches them, so the
// destructor also works after a setup that stopped halfway. The two streams belong to `out` and
// are freed with it.
struct Writer::Codecs {
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  // In samples at the encoder's rate, which is the unit of the audio time base.
  int64_t audioPts = 0;
  bool headerWritten = false;

  ~Codecs() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(sws);
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    if (out) {
      // avio_closep sets pb to null, so after finish() there is nothing left to close here.
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }
};

// Keeps the first error, since later ones tend to follow from it. Code 0 means that there is no
// ffmpeg error text to append.
void Writer::fail(const std::string& what, int code) {
  if (!error_.empty()) return;
  error_ = code ? what + ": " + avError(code) : what;
}

// Sends a frame (nullptr: drain) and writes every packet the encoder has ready.
static int encode(AVFormatContext* out, AVCodecContext* ctx, AVStream* stream, AVFrame* frame,
                  AVPacket* packet) {
  int r = avcodec_send_frame(ctx, frame);
  if (r < 0) return r;
  for (;;) {
    r = avcodec_receive_packet(ctx, packet);
    // Neither is a fault: the encoder wants more input, or it is fully drained. One frame may
    // yield no packet at all or several.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    // The muxer may have replaced the stream's time base when it wrote the header: pts 3 at 1/25
    // becomes 120 at 1/1000.
    av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // This call takes over the packet's data and leaves it blank, so the same packet can be filled
    // again without an unref.
    r = av_interleaved_write_frame(out, packet);
    if (r < 0) return r;
  }
}

Writer::Writer(const std::string& path, const Format& format)
    : c_(std::make_unique<Codecs>()), format_(format) {
  av_log_set_level(AV_LOG_ERROR);
  const Choice choice = choiceFor(format.container);
  if (avformat_alloc_output_context2(&c_->out, nullptr, choice.muxer, nullptr) < 0 || !c_->out) {
    fail(std::string("no ") + choice.muxer + " writer in this ffmpeg", 0);
    return;
  }

  const AVCodec* vcodec = avcodec_find_encoder_by_name(choice.videoCodec);
  const AVCodec* acodec = avcodec_find_encoder_by_name(choice.audioCodec);
  if (!vcodec || !acodec) {
    fail(std::string("this ffmpeg has no ") + (vcodec ? choice.audioCodec : choice.videoCodec) +
             " encoder",
         0);
    return;
  }
  // Such containers keep the codec's setup data in the file header. The encoders must know this
  // before they are opened.
  const bool globalHeader = c_->out->oformat->flags & AVFMT_GLOBALHEADER;

  AVCodecContext* v = c_->video = avcodec_alloc_context3(vcodec);
  v->width = format.width;
  v->height = format.height;
  v->pix_fmt = choice.pixels;
  // The inverse of the frame rate, so one pts step is one frame: at 30000/1001 a tick lasts
  // 1001/30000 s. Both parts must fit an int.
  v->time_base = AVRational{static_cast<int>(format.fps.den), static_cast<int>(format.fps.num)};
  v->framerate = AVRational{static_cast<int>(format.fps.num), static_cast<int>(format.fps.den)};
  v->sample_aspect_ratio = AVRational{1, 1};
  if (globalHeader) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* vopts = nullptr;
  switch (format.container) {
    case Container::kMatroska:
      // Every frame is coded on its own, so any of them can be decoded without its neighbours.
      v->gop_size = 1;
      v->thread_count = 0;
      // Version 3 of FFV1 is the one with slices, which can be coded in parallel, and a checksum
      // for each.
      av_dict_set(&vopts, "level", "3", 0);
      av_dict_set(&vopts, "slices", "4", 0);
      av_dict_set(&vopts, "slicecrc", "1", 0);
      break;
    case Container::kMp4:
      // Pixel art blown up: sharp edges want a low constant quality factor.
      av_dict_set(&vopts, "profile", "high", 0);
      av_dict_set(&vopts, "preset", "fast", 0);
      av_dict_set(&vopts, "crf", "18", 0);
      v->gop_size = 250;
      v->thread_count = 0;
      break;
    case Container::kWebm:
      av_dict_set(&vopts, "crf", "30", 0);
      // With a bitrate of zero, libvpx takes crf as a constant quality instead of a limit under a
      // target rate.
      av_dict_set(&vopts, "b", "0", 0);
      av_dict_set(&vopts, "deadline", "good", 0);
      av_dict_set(&vopts, "cpu-used", "4", 0);
      av_dict_set(&vopts, "row-mt", "1", 0);
      av_dict_set(&vopts, "tile-columns", "2", 0);
      // hardware_concurrency() may return 0 when the count is unknown, which becomes 1; 32 becomes
      // 8.
      v->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
      v->gop_size = 250;
      break;
  }
  if (choice.pixels == AV_PIX_FMT_YUV420P) {
    // What swscale's conversion below computes: the BT.601 matrix, limited range.
    v->colorspace = AVCOL_SPC_SMPTE170M;
    v->color_primaries = AVCOL_PRI_SMPTE170M;
    v->color_trc = AVCOL_TRC_SMPTE170M;
    v->color_range = AVCOL_RANGE_MPEG;
  }
  int r = avcodec_open2(v, vcodec, &vopts);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
  // result is tested, on success and failure alike.
  av_dict_free(&vopts);
  if (r < 0) {
    fail(std::string("cannot start the ") + choice.videoCodec + " encoder", r);
    return;
  }

  AVCodecContext* a = c_->audio = avcodec_alloc_context3(acodec);
  a->sample_fmt = choice.samples;
  a->sample_rate = choice.audioRate ? choice.audioRate : format.sampleRate;
  av_channel_layout_default(&a->ch_layout, 1);
  a->time_base = AVRational{1, a->sample_rate};
  // FLAC is lossless and gets no target rate.
  if (format.container != Container::kMatroska) a->bit_rate = 160000;
  if (globalHeader) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(a, acodec, nullptr);
  if (r < 0) {
    fail(std::string("cannot start the ") + choice.audioCodec + " encoder", r);
    return;
  }

  c_->videoStream = avformat_new_stream(c_->out, nullptr);
  c_->audioStream = avformat_new_stream(c_->out, nullptr);
  if (!c_->videoStream || !c_->audioStream) {
    fail("out of memory", 0);
    return;
  }
  // Copied only after the encoders are open, because opening fills in the setup data that the
  // header needs.
  avcodec_parameters_from_context(c_->videoStream->codecpar, v);
  avcodec_parameters_from_context(c_->audioStream->codecpar, a);
  c_->videoStream->time_base = v->time_base;
  c_->videoStream->avg_frame_rate = v->framerate;
  c_->videoStream->r_frame_rate = v->framerate;
  c_->videoStream->sample_aspect_ratio = v->sample_aspect_ratio;
  c_->audioStream->time_base = a->time_base;

  c_->picture = av_frame_alloc();
  c_->picture->format = v->pix_fmt;
  c_->picture->width = v->width;
  c_->picture->height = v->height;
  if ((r = av_frame_get_buffer(c_->picture, 0)) < 0) {
    fail("out of memory", r);
    return;
  }
  // For ffv1 the caller's pixels already have the encoder's format; sws stays null, and addFrame
  // takes that as the sign to copy rows.
  if (choice.pixels != AV_PIX_FMT_0RGB32) {
    c_->sws = sws_getContext(v->width, v->height, AV_PIX_FMT_0RGB32, v->width, v->height,
                             v->pix_fmt, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                             nullptr, nullptr);
    if (!c_->sws) {
      fail("cannot convert the picture to yuv420p", 0);
      return;
    }
  }
  // Needed for a different format as well as a different rate: 48000 Hz input for AAC still has to
  // become float. Otherwise swr stays null and samples go straight to the FIFO.
  if (a->sample_rate != format.sampleRate || a->sample_fmt != AV_SAMPLE_FMT_S16) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    r = swr_alloc_set_opts2(&c_->swr, &a->ch_layout, a->sample_fmt, a->sample_rate, &mono,
                            AV_SAMPLE_FMT_S16, format.sampleRate, 0, nullptr);
    if (r >= 0) {
      // Options take effect only if they are set before swr_init.
      av_opt_set(c_->swr, "resampler", "soxr", 0);
      av_opt_set_int(c_->swr, "precision", 28, 0);
      r = swr_init(c_->swr);
    }
    if (r < 0) {
      fail("cannot resample the sound", r);
      return;
    }
  }
  // 65536 samples is just the starting capacity; the FIFO grows when a write needs more.
  c_->fifo = av_audio_fifo_alloc(a->sample_fmt, 1, 1 << 16);
  c_->sound = av_frame_alloc();
  c_->packet = av_packet_alloc();
  if (!c_->fifo || !c_->sound || !c_->packet) {
    fail("out of memory", 0);
    return;
  }

  // The mp4 writer opens the file again by this name to move its index to the front.
  c_->out->url = av_strdup(path.c_str());
  // The file is opened only after the rest is set up, so an earlier failure leaves an existing
  // file at this path untouched.
  if ((r = avio_open(&c_->out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    fail("cannot open", r);
    return;
  }
  AVDictionary* mopts = nullptr;
  if (format.container == Container::kMp4) av_dict_set(&mopts, "movflags", "+faststart", 0);
  r = avformat_write_header(c_->out, &mopts);
  av_dict_free(&mopts);
  if (r < 0) {
    fail("cannot write the header", r);
    return;
  }
  c_->headerWritten = true;
}

Writer::~Writer() = default;

// `pixels` must hold width * height words; they are read before the call returns, so the caller
// may reuse the buffer.
void Writer::addFrame(const uint32_t* pixels) {
  if (!ok() || finished_) return;
  AVFrame* f = c_->picture;
  // The encoder may still hold a reference to the previous picture's buffer. This gives the frame
  // a new one in that case, so that a queued picture is not overwritten.
  int r = av_frame_make_writable(f);
  if (r < 0) return fail("out of memory", r);
  if (c_->sws) {
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int stride[1] = {format_.width * 4};
    sws_scale(c_->sws, src, stride, 0, format_.height, f->data, f->linesize);
  } else {
    // Row by row, because linesize may include padding beyond width * 4 bytes.
    for (int y = 0; y < format_.height; ++y)
      std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                  pixels + static_cast<size_t>(y) * format_.width, format_.width * 4);
  }
  // nextPts_ also counts the places left out: a frame, a gap and a frame get pts 0 and 2.
  f->pts = nextPts_++;
  ++frames_;
  if ((r = encode(c_->out, c_->video, c_->videoStream, f, c_->packet)) < 0) fail("cannot write", r);
}

void Writer::leaveOutFrame() {
  if (ok() && !finished_) ++nextPts_;
}

void Writer::addSamples(const int16_t* samples, size_t count) {
  if (!ok() || finished_ || count == 0) return;
  samplesIn_ += count;
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
  if (!c_->swr) {
    if (av_audio_fifo_write(c_->fifo, reinterpret_cast<void**>(const_cast<uint8_t**>(in)),
                            static_cast<int>(count)) < 0)
      return fail("out of memory", 0);
  } else {
    // An upper bound that includes what the resampler already holds. The output is mono float,
    // planar or interleaved, so one float buffer serves both.
    const int room = swr_get_out_samples(c_->swr, static_cast<int>(count));
    std::vector<float> converted(static_cast<size_t>(std::max(room, 0)) + 16);
    uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(converted.data())};
    const int got = swr_convert(c_->swr, outp, room, in, static_cast<int>(count));
    if (got < 0) return fail("cannot resample the sound", got);
    av_audio_fifo_write(c_->fifo, reinterpret_cast<void**>(outp), got);
  }
  sendAudio(false);
}

// Cuts the FIFO into encoder frames. With a frame size of 1024 and 2500 samples waiting, two
// frames go out and 452 samples stay for the next call; with `flush` they go out as a short last
// frame.
void Writer::sendAudio(bool flush) {
  AVCodecContext* a = c_->audio;
  // An encoder that accepts frames of any length reports 0 here.
  const int frameSize = a->frame_size > 0 ? a->frame_size : 4096;
  while (ok()) {
    const int have = av_audio_fifo_size(c_->fifo);
    if (have == 0 || (have < frameSize && !flush)) return;
    const int n = std::min(have, frameSize);
    AVFrame* f = c_->sound;
    // Drops our reference to the last buffer and resets the fields, which is why format, rate and
    // layout are set again each time.
    av_frame_unref(f);
    f->format = a->sample_fmt;
    f->sample_rate = a->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
    f->nb_samples = n;
    int r = av_frame_get_buffer(f, 0);
    if (r < 0) return fail("out of memory", r);
    av_audio_fifo_read(c_->fifo, reinterpret_cast<void**>(f->data), n);
    f->pts = c_->audioPts;
    c_->audioPts += n;
    if ((r = encode(c_->out, a, c_->audioStream, f, c_->packet)) < 0)
      return fail("cannot write", r);
  }
}

bool Writer::finish() {
  // A second call only repeats the result. Without a header the constructor has already recorded
  // an error, so this returns false.
  if (finished_ || !c_->headerWritten) return ok();
  finished_ = true;
  if (ok() && c_->swr) {
    // What the resampler's filter still holds.
    const int room = swr_get_out_samples(c_->swr, 0) + 64;
    std::vector<float> converted(static_cast<size_t>(room));
    uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(converted.data())};
    // Null input makes the resampler give up its tail. This has to come before sendAudio(true),
    // the last time the FIFO is read.
    const int got = swr_convert(c_->swr, outp, room, nullptr, 0);
    if (got > 0) av_audio_fifo_write(c_->fifo, reinterpret_cast<void**>(outp), got);
  }
  sendAudio(true);
  int r = 0;
  // Both encoders are drained before the trailer, after which no more packets may be written.
  if (ok() && (r = encode(c_->out, c_->video, c_->videoStream, nullptr, c_->packet)) < 0)
    fail("cannot write", r);
  if (ok() && (r = encode(c_->out, c_->audio, c_->audioStream, nullptr, c_->packet)) < 0)
    fail("cannot write", r);
  if (ok() && (r = av_write_trailer(c_->out)) < 0) fail("cannot write", r);
  // Runs after a failure too, so the file is closed either way. Buffered bytes may reach the disk
  // only now, so a write error can first show up in the flush or the close.
  if (c_->out->pb) {
    avio_flush(c_->out->pb);
    if (ok() && c_->out->pb->error < 0) fail("cannot write", c_->out->pb->error);
    r = avio_closep(&c_->out->pb);
    if (ok() && r < 0) fail("cannot write", r);
  }
  return ok();
}

}  // namespace video
