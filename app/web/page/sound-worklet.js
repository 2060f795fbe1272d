// The pages' sound in the browser: chip samples posted by the page (or by the worker that
// runs the show or the player, through a port of its own) wait in a queue that the audio thread drains, one
// render quantum at a time. Where the context runs at another rate than the chip's, the
// samples are interpolated (linearly) to it. The worklet tells the page and the worker how
// many samples it has taken (and at which context time), which is the show's clock.
class SnowfallSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = options.processorOptions.step;  // chip samples per output frame
    this.chunks = [];
    this.offset = 0;  // into chunks[0]
    this.phase = 0;   // fraction of a chip sample, when interpolating
    this.previous = 0;  // the two chip samples either side, when interpolating
    this.last = 0;
    this.taken = 0;
    this.started = false;
    this.ended = false;
    this.closed = false;
    this.held = false;  // the page is hidden: nothing is taken until it shows again
    this.underruns = 0;
    this.quanta = 0;
    this.feed = null;  // a worker's port, when the samples come from one
    this.port.onmessage = (e) => this.take(e.data);
  }

  // A message from the page, or from the worker that feeds the samples.
  take(data) {
    if (data.feed) {
      this.feed = data.feed;
      this.feed.onmessage = (e) => this.take(e.data);
    }
    if (data.samples) {
      this.chunks.push(data.samples);
      this.started = true;
    }
    // Play goes on from elsewhere (a seek, another file): what waits is let go at once, and
    // counted as taken, so that the counts stay those of what was posted.
    if (data.flush) {
      for (const chunk of this.chunks) this.taken += chunk.length;
      this.taken -= this.offset;
      this.chunks = [];
      this.offset = 0;
      this.report();
    }
    if (data.end) this.ended = true;
    if (data.close) {
      this.closed = true;
      if (this.feed) this.feed.close();
    }
    // Held, the count is told at once: the worker's clock stands still from exactly here.
    if ('hold' in data) {
      this.held = data.hold;
      this.report();
    }
  }

  report() {
    const counts = {taken: this.taken, time: currentTime, underruns: this.underruns};
    this.port.postMessage(counts);
    if (this.feed) this.feed.postMessage(counts);
  }

  next() {
    while (this.chunks.length && this.offset >= this.chunks[0].length) {
      this.chunks.shift();
      this.offset = 0;
    }
    if (!this.chunks.length) return null;
    this.taken++;
    return this.chunks[0][this.offset++] / 32768;
  }

  process(inputs, outputs) {
    if (this.closed) return false;
    const out = outputs[0][0];
    if (this.held) {
      out.fill(0);
      return true;
    }
    let short = false;
    for (let i = 0; i < out.length; i++) {
      if (this.step === 1) {
        const s = this.next();
        if (s === null) short = true;
        out[i] = s === null ? 0 : s;
        continue;
      }
      this.phase += this.step;
      while (this.phase >= 1) {
        const s = this.next();
        if (s === null) {
          short = true;
          this.phase = 0;
          break;
        }
        this.previous = this.last;
        this.last = s;
        this.phase -= 1;
      }
      out[i] = this.previous + (this.last - this.previous) * this.phase;
    }
    if (short && this.started && !this.ended) this.underruns++;
    if (++this.quanta % 16 === 0 || short) this.report();
    return true;
  }
}

registerProcessor('snowfall-sound', SnowfallSound);
