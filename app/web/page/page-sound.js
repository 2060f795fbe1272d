// The pages' sound: an audio worklet (sound-worklet.js) fed with the chip's samples, the
// context at the chip's own rate where the browser allows (else the worklet interpolates).
// What the worklet has taken is the clock the program is paced to, in the worker that feeds it.
'use strict';

const SnowfallSound = (() => {
  const CHIP_RATE = 49716;

  // Opens the context and the worklet; the context starts suspended until resume() (which
  // browsers allow only after a gesture). Opening it can hold the page's thread for a while,
  // so the pages do it before the show rather than at the gesture. `latencyHint` is the
  // context's (a number asks for that many seconds of output buffer, or the least the device
  // allows).
  async function open(latencyHint = 'interactive') {
    let ctx;
    try {
      ctx = new AudioContext({sampleRate: CHIP_RATE, latencyHint});
    } catch (e) {
      ctx = new AudioContext({latencyHint});
    }
    await ctx.audioWorklet.addModule('sound-worklet.js');
    const sound = {ctx, node: null};
    fresh(sound);
    return sound;
  }

  // A new worklet for a new run: its queue and its counts start from nothing.
  function fresh(sound) {
    if (sound.node) {  // the old one is let go: it would go on telling its counts
      sound.node.port.onmessage = null;
      sound.node.port.postMessage({close: true});
      sound.node.disconnect();
    }
    const node = new AudioWorkletNode(sound.ctx, 'snowfall-sound', {
      numberOfInputs: 0, outputChannelCount: [1],
      processorOptions: {step: CHIP_RATE / sound.ctx.sampleRate},
    });
    node.connect(sound.gain || sound.ctx.destination);
    Object.assign(sound, {node, underruns: 0});
    node.port.onmessage = (e) => {
      sound.underruns = e.data.underruns;
    };
  }

  // A port straight to the worklet for a worker that makes the samples: it posts them there,
  // and hears the worklet's counts of what it has taken (worklet-feed.js).
  function feed(sound) {
    const channel = new MessageChannel();
    sound.node.port.postMessage({feed: channel.port1}, [channel.port1]);
    return channel.port2;
  }

  // The volume, 0 to 1 (a gain between the worklet and the output, made when first asked).
  function setVolume(sound, volume) {
    if (!sound.gain) {
      sound.gain = sound.ctx.createGain();
      sound.gain.connect(sound.ctx.destination);
      sound.node.disconnect();
      sound.node.connect(sound.gain);
    }
    sound.gain.gain.value = volume;
  }

  function latencyMs(sound) {
    return 1000 * ((sound.ctx.baseLatency || 0) + (sound.ctx.outputLatency || 0));
  }

  return {CHIP_RATE, open, fresh, feed, setVolume, latencyMs};
})();
