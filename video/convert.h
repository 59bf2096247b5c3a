// BT.601 limited-range conversion of top-down BGRX buffers (4 bytes per
// pixel, strides in pixels) to I420 with fixed integer formulas: the first
// step of every encode. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lcx {

// An I420 picture with its planes in one buffer (strides width, width/2,
// width/2), sized once by Resize.
struct I420Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;

  void Resize(int w, int h) {
    width = w & ~1;
    height = h & ~1;
    bytes.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
  }
  uint8_t* y() { return bytes.data(); }
  uint8_t* u() { return y() + static_cast<size_t>(width) * height; }
  uint8_t* v() { return u() + static_cast<size_t>(width / 2) * (height / 2); }
  const uint8_t* y() const { return bytes.data(); }
  const uint8_t* u() const { return y() + static_cast<size_t>(width) * height; }
  const uint8_t* v() const { return u() + static_cast<size_t>(width / 2) * (height / 2); }
};

// Converts the top-left width x height pixels (width, height even) of a BGRX
// picture with the given stride into the Y, U and V planes (strides width,
// width/2, width/2). Picks the widest vector unit the CPU offers; every path
// gives exactly the result of ConvertBgraToI420Reference.
void ConvertBgraToI420(const uint8_t* src, int src_stride_px, int width, int height, uint8_t* y,
                       uint8_t* u, uint8_t* v);

// As ConvertBgraToI420 for the rows [row_begin, row_end) only, widened to
// whole row pairs and cut to the picture: the planes' other rows keep what
// they hold, so a picture that changed in those rows alone comes out as a
// whole conversion would.
void ConvertBgraToI420Rows(const uint8_t* src, int src_stride_px, int width, int height, int row_begin,
                           int row_end, uint8_t* y, uint8_t* u, uint8_t* v);

// The plain per-pixel loop of the formulas: the yardstick for the fast paths.
void ConvertBgraToI420Reference(const uint8_t* src, int src_stride_px, int width, int height,
                                uint8_t* y, uint8_t* u, uint8_t* v);

enum class ConvertPath { kReference, kSse2, kAvx2 };
// Runs one given path; false (nothing written) when this CPU lacks it.
bool ConvertBgraToI420With(ConvertPath path, const uint8_t* src, int src_stride_px, int width,
                           int height, uint8_t* y, uint8_t* u, uint8_t* v);
// The path ConvertBgraToI420 takes on this CPU.
ConvertPath SelectedConvertPath();

}  // namespace lcx
