// The synthetic screens and the picture measure the encoder benchmarks
// share, so their figures compare: a busy video-like texture, scrolling text,
// and the luma PSNR of a decoded picture.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace lcx::bench {

// A busy textured pattern, as video is; `t` moves it. One BGRX pixel.
inline void Texture(uint8_t* p, int x, int y, int t) {
  const int u = x + 3 * t, v = y + 2 * t;
  p[0] = static_cast<uint8_t>((u * 7 + v * 3) ^ (v >> 2));
  p[1] = static_cast<uint8_t>(128 + 100 * std::sin((u + v) * 0.05));
  p[2] = static_cast<uint8_t>((u * v) >> 6);
  p[3] = 0;
}

// Dark "glyphs" on white in 16-pixel lines, scrolled up 4 rows a frame.
inline void Text(uint8_t* p, int x, int y, int t) {
  const int row = y + 4 * t, line = row / 16, in_line = row % 16, col = x % 9;
  const unsigned seed = static_cast<unsigned>(line * 131 + x / 9) * 2654435761u;
  const bool ink = in_line >= 3 && in_line < 13 && col < 7 && ((seed >> (in_line + col)) & 1) && (seed >> 28) != 0;
  const uint8_t c = ink ? 30 : 250;
  p[0] = p[1] = p[2] = c;
  p[3] = 0;
}

// 99 for identical pictures.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - b[i];
    sum += d * d;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace lcx::bench
