// The player page's nine scopes on a canvas: the points the run core gives for each channel
// (its window triggered on its waveform, so that a held note stands still), as lines, a muted
// channel's grey. Drawn by the play's worker onto the canvas the page hands it, or by the page
// where a canvas cannot be handed over.
'use strict';

function drawScopes(g, width, height, points, muted) {
  g.clearRect(0, 0, width, height);
  const w = width / 9, mid = height / 2;
  const n = points ? points.length / 9 : 2;
  for (let ch = 0; ch < 9; ch++) {
    g.strokeStyle = '#1b2c50';
    g.strokeRect(ch * w + 0.5, 0.5, w - 1, height - 1);
    g.strokeStyle = muted >> ch & 1 ? '#4a5a78' : '#8fc1ff';
    g.beginPath();
    for (let i = 0; i < n; i++) {
      const x = ch * w + 2 + (w - 4) * i / (n - 1);
      const y = mid - (points ? points[ch * n + i] : 0) * (mid - 2);
      if (i) g.lineTo(x, y);
      else g.moveTo(x, y);
    }
    g.stroke();
  }
}
