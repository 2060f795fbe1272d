// A video file decoded with the ffmpeg libraries, for the tests that read back what the
// programs write: its streams' parameters, every picture as RGB and the sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace app_test {

// What a file holds, decoded: its streams' parameters, every picture as RGB and the sound
// as 16-bit samples (or floats, for the lossy codecs).
struct Decoded {
  // The decoders' names, not the encoders': a stream made by libx264 reads h264 here.
  std::string videoCodec, audioCodec, pixels;
  int profile = 0;
  int width = 0, height = 0;
  AVRational fps{0, 1}, sar{0, 1};
  int sampleRate = 0;
  double videoStart = 0, audioStart = 0;  // seconds, the first frame's and sample's time
  bool opened = false;
  // Each picture is width * height * 3 bytes, rows without padding; frameTimes[i] belongs to
  // frames[i].
  std::vector<std::vector<uint8_t>> frames;
  std::vector<double> frameTimes;  // seconds
  std::vector<float> sound;        // -1..1
  std::vector<int16_t> sound16;    // only for a 16-bit stream
};

// Packets are read in file order, each one going to its stream's decoder, which is drained at
// once. Only a failure to open the file is reported, through `opened`.
inline Decoded decode(const std::string& path) {
  Decoded d;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
    return d;  // opened stays false
  }
  d.opened = true;
  avformat_find_stream_info(in, nullptr);
  struct Dec {
    AVCodecContext* ctx = nullptr;
    int index = -1;
  } video, audio;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* s = in->streams[i];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    // Whatever is not video counts as sound, so a file is expected to hold at most one stream of
    // each kind.
    Dec& which = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? video : audio;
    which.index = static_cast<int>(i);
    which.ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(which.ctx, s->codecpar);
    avcodec_open2(which.ctx, codec, nullptr);
    if (&which == &video) {
      d.videoCodec = codec->name;
      d.width = s->codecpar->width;
      d.height = s->codecpar->height;
      d.fps = s->avg_frame_rate;
      d.sar = s->sample_aspect_ratio;
      d.profile = s->codecpar->profile;
      d.pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(s->codecpar->format));
    } else {
      d.audioCodec = codec->name;
      d.sampleRate = s->codecpar->sample_rate;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  bool firstVideo = true, firstAudio = true;
  // Collects frames until the decoder gives an error code, which is also how it says that it needs
  // another packet or has reached the end.
  auto drain = [&](Dec& dec) {
    while (avcodec_receive_frame(dec.ctx, frame) >= 0) {
      const AVRational tb = in->streams[dec.index]->time_base;
      // Timestamps count in the stream's time base: 40 at 1/1000 is 0.04 s.
      const double t = frame->best_effort_timestamp * av_q2d(tb);
      if (dec.index == video.index) {
        if (firstVideo) d.videoStart = t;
        firstVideo = false;
        // Source and target have the same size, so only the pixel format changes. The context is
        // reused from picture to picture while the parameters stay the same.
        sws = sws_getCachedContext(
            sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            frame->width, frame->height, AV_PIX_FMT_RGB24,
            SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* dst[1] = {rgb.data()};
        const int stride[1] = {frame->width * 3};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        d.frames.push_back(std::move(rgb));
        d.frameTimes.push_back(t);
      } else {
        if (firstAudio) d.audioStart = t;
        firstAudio = false;
        for (int i = 0; i < frame->nb_samples; ++i) {
          if (frame->format == AV_SAMPLE_FMT_S16) {
            const int16_t v = reinterpret_cast<const int16_t*>(frame->data[0])[i];
            d.sound16.push_back(v);
            // Scales by the full negative range: -32768 gives -1, 16384 gives 0.5 and 32767 just
            // under 1.
            d.sound.push_back(v / 32768.0f);
          } else if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
            // Reads one value per sample from the first plane, which for mono is the same in
            // planar and interleaved layouts.
            d.sound.push_back(reinterpret_cast<const float*>(frame->data[0])[i]);
          }
        }
      }
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    // A stream the file lacks keeps index -1, which matches no packet.
    for (Dec* dec : {&video, &audio})
      if (packet->stream_index == dec->index) {
        avcodec_send_packet(dec->ctx, packet);
        drain(*dec);
      }
    av_packet_unref(packet);
  }
  for (Dec* dec : {&video, &audio})
    if (dec->ctx) {
      // A null packet puts the decoder in draining mode, so it gives out the frames it held back,
      // for example for reordering. `in` must still be open, since drain reads the streams' time
      // bases.
      avcodec_send_packet(dec->ctx, nullptr);
      drain(*dec);
      avcodec_free_context(&dec->ctx);
    }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return d;
}

}  // namespace app_test
