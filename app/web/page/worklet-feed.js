// A worker's side of the audio worklet (sound-worklet.js): the chip's samples go to it through
// a port of their own, and its counts of what it has played come back the same way. Those
// counts are the clock of the run that feeds it: what the worklet will have played by a moment
// is what it had played when it last said so, and the time since at the chip's rate, never
// more than it was given.
'use strict';

const CHIP_RATE = 49716;

class WorkletFeed {
  constructor() {
    this.port = null;
    this.posted = 0;  // samples handed to the worklet
    this.taken = 0;   // of them, what it said it has played
    this.at = 0;      // when it said so (this thread's clock)
    this.held = false;
    this.clock = {
      taken: () => this.taken,
      takenBy: (ms) => {
        if (!this.port) return 0;
        const since = this.held ? 0 : Math.max(0, ms - this.at) / 1000;
        return Math.min(this.posted, this.taken + since * CHIP_RATE);
      },
    };
  }

  attach(port) {
    this.port = port;
    this.at = performance.now();
    port.onmessage = (e) => {
      this.taken = e.data.taken;
      this.at = performance.now();
    };
  }

  // The samples go to the worklet, the buffer with them.
  post(samples) {
    this.posted += samples.length;
    this.port.postMessage({samples}, [samples.buffer]);
  }

  // The worklet holds its queue and the clock stands still, or both go on. `tell` false where
  // the worklet has been told already (by the page).
  hold(held, tell = true) {
    this.held = held;
    this.at = performance.now();
    if (tell) this.port.postMessage({hold: held});
  }

  // Play goes on from elsewhere: what the worklet still holds goes, counted as played.
  flush() {
    this.taken = this.posted;
    this.at = performance.now();
    this.port.postMessage({flush: true});
  }

  end() {
    if (this.port) this.port.postMessage({end: true});
  }
}
