// What each stage of a produced frame costs (capture into the kept frame,
// scale, convert, encode main, encode sub, packetise) on four 1920x1080
// scenes at 10 fps, main stream 2 Mbit/s and the 640x360 sub-stream at
// 512 kbit/s, with PSNR and SSIM of the decoded streams against the screen,
// so a cheaper stage cannot pass unnoticed as a worse picture. The second
// argument picks the old pipeline (whole frame through every stage, the
// sub-stream scaled from BGRX) or the one the producer runs (only the
// changed rows, the sub-stream from the main stream's I420).
// Stage figures are thread CPU time per frame; under callgrind each stage is
// one function (Stage*) whose inclusive cost divides by the frames.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "rtsp/rtp_h264.h"
#include "video/capture_source.h"
#include "bench/bench_scenes.h"
#include "video/convert.h"
#include "video/h264_encoder.h"
#include "video/h264_testing.h"
#include "video/scale.h"

namespace lcx {
namespace {

using bench::Psnr;
using bench::Text;
using bench::Texture;

constexpr int kW = 1920, kH = 1080, kSubW = 640, kSubH = 360, kFps = 10;
constexpr int kFrames = 2 * kFps;  // two key frame periods

enum class Scene { kVideo, kWindow, kScrollingText, kTestScene };

void Fill(uint8_t* p, int r, int g, int b) {
  p[0] = static_cast<uint8_t>(b);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(r);
  p[3] = 0;
}

// The end-to-end tests' desktop: bands, a text panel, a colour-cycling tile
// and a bouncing box, redrawn whole every frame (so damaged whole).
void TestScene(uint8_t* p, int x, int y, int t) {
  const int box = kH / 8 + 4;
  int bx = kW / 7 + t * (kW / 160 + 1), by = kH / 5 + t * (kH / 120 + 1);
  if (x >= bx && x < bx + box && y >= by && y < by + box) return Fill(p, 250, 180, 40);
  if (x >= kW / 10 && x < kW / 10 + kW / 5 && y >= kH * 2 / 3 && y < kH * 2 / 3 + kH / 5)
    return Fill(p, t * 7, t * 3 + 80, 255 - t * 5);
  if (x >= kW / 2 && x < kW / 2 + kW / 3 && y >= kH / 8 && y < kH / 8 + kH / 2) return Text(p, x, y, 0);
  const int i = y * 6 / kH;
  Fill(p, 20 + i * 12, 40 + i * 8, 70 + i * 10);
}

// The 480x270 video window of the partial-motion scene.
constexpr PictureArea kWindow{720, 405, 480, 270};

// Draws frame t; the area the X server would report damaged.
PictureArea Draw(Scene scene, int t, std::vector<uint8_t>& px) {
  px.resize(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
      switch (scene) {
        case Scene::kVideo: Texture(p, x, y, t); break;
        case Scene::kScrollingText: Text(p, x, y, t); break;
        case Scene::kTestScene: TestScene(p, x, y, t); break;
        case Scene::kWindow:
          if (x >= kWindow.x && x < kWindow.x + kWindow.width && y >= kWindow.y && y < kWindow.y + kWindow.height) {
            Texture(p, x, y, t);
          } else {
            Text(p, x, y, 0);
          }
          break;
      }
    }
  }
  if (scene == Scene::kWindow && t > 0) return kWindow;
  return {0, 0, kW, kH};
}

// Mean SSIM of 8x8 windows stepped by 4 (the usual constants for 8-bit).
double Ssim(const uint8_t* a, const uint8_t* b, int w, int h) {
  const double c1 = 6.5025, c2 = 58.5225;
  double total = 0;
  int windows = 0;
  for (int y = 0; y + 8 <= h; y += 4) {
    for (int x = 0; x + 8 <= w; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const double pa = a[(y + j) * w + x + i], pb = b[(y + j) * w + x + i];
          sa += pa, sb += pb, saa += pa * pa, sbb += pb * pb, sab += pa * pb;
        }
      }
      const double ma = sa / 64, mb = sb / 64;
      const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows ? total / windows : 1;
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The producer's buffers between frames.
struct Pipeline {
  bool partial = true;
  std::vector<uint8_t> kept;      // the captured screen
  std::vector<uint8_t> sub_bgrx;  // old pipeline: the sub-stream scaled from BGRX
  I420Picture main, sub;
  H264Encoder main_encoder, sub_encoder;
  std::vector<uint8_t> main_au, sub_au;
  uint16_t seq = 0;
  size_t sent = 0;
};

// XShm copies the damaged rows into the kept frame; before, the whole frame.
__attribute__((noinline)) void StageCapture(Pipeline& p, const std::vector<uint8_t>& screen, const PictureArea& a) {
  const size_t row = static_cast<size_t>(kW) * 4;
  const int y0 = p.partial ? a.y : 0, y1 = p.partial ? a.y + a.height : kH;
  std::memcpy(p.kept.data() + row * y0, screen.data() + row * y0, row * (y1 - y0));
}

__attribute__((noinline)) void StageConvert(Pipeline& p, const PictureArea& a) {
  if (p.partial) {
    ConvertBgraToI420Rows(p.kept.data(), kW, kW, kH, a.y, a.y + a.height, p.main.y(), p.main.u(), p.main.v());
    return;
  }
  ConvertBgraToI420(p.kept.data(), kW, kW, kH, p.main.y(), p.main.u(), p.main.v());
  ConvertBgraToI420(p.sub_bgrx.data(), kSubW, kSubW, kSubH, p.sub.y(), p.sub.u(), p.sub.v());
}

__attribute__((noinline)) void StageScale(Pipeline& p, const PictureArea& a) {
  if (p.partial) {
    ScaleI420Nearest(p.main, p.sub, a.y, a.y + a.height);
    return;
  }
  ScaleNearest(p.kept.data(), kW, kH, p.sub_bgrx.data(), kSubW, kSubH);
}

bool Encode(H264Encoder& encoder, const I420Picture& picture, std::vector<uint8_t>& au, bool key) {
  EncoderInput input;
  input.i420 = &picture;
  au.clear();
  return encoder.Encode(input, au, key);
}

__attribute__((noinline)) bool StageEncodeMain(Pipeline& p, bool key) {
  return Encode(p.main_encoder, p.main, p.main_au, key);
}

__attribute__((noinline)) bool StageEncodeSub(Pipeline& p, bool key) {
  return Encode(p.sub_encoder, p.sub, p.sub_au, key);
}

__attribute__((noinline)) void StagePacketise(Pipeline& p) {
  RtpOut out([&](std::string_view b) {
    p.sent += b.size();
    return true;
  });
  SendRtpFrame(out, p.main_au.data(), p.main_au.size(), p.seq, 0, kRtpSsrc);
  SendRtpFrame(out, p.sub_au.data(), p.sub_au.size(), p.seq, 0, kRtpSsrc);
}

struct Quality {
  double psnr = 0, ssim = 0, bytes = 0;
  int frames = 0;
  void Add(const std::vector<uint8_t>& luma, const uint8_t* reference, int w, int h, size_t au_bytes) {
    bytes += double(au_bytes);
    if (luma.size() != static_cast<size_t>(w) * h) return;
    psnr += Psnr(luma.data(), reference, luma.size());
    ssim += Ssim(luma.data(), reference, w, h);
    ++frames;
  }
};

// Args: scene (0 video, 1 480x270 window, 2 scrolling text, 3 the tests'
// scene), pipeline (0 whole frames, 1 changed rows). One iteration is
// kFrames frames; every figure is per frame.
void BM_FrameStages(benchmark::State& state) {
  const Scene scene = static_cast<Scene>(state.range(0));
  Pipeline p;
  p.partial = state.range(1) != 0;
  p.kept.assign(static_cast<size_t>(kW) * kH * 4, 0);
  p.sub_bgrx.assign(static_cast<size_t>(kSubW) * kSubH * 4, 0);
  p.main.Resize(kW, kH);
  p.sub.Resize(kSubW, kSubH);
  if (!p.main_encoder.Open(kW, kH, kFps, 2000, EncoderUsage::kCamera) ||
      !p.sub_encoder.Open(kSubW, kSubH, kFps, 512, EncoderUsage::kScreen)) {
    state.SkipWithError("OpenH264 not installed");
    return;
  }
  std::vector<std::vector<uint8_t>> screens(kFrames);
  std::vector<PictureArea> areas(kFrames);
  // The references: the screen converted, and nearest-scaled to the sub
  // size (the sub-stream's luma is that in both pipelines).
  std::vector<std::vector<uint8_t>> main_ref(kFrames), sub_ref(kFrames);
  {
    std::vector<uint8_t> small(static_cast<size_t>(kSubW) * kSubH * 4), u(kW * kH / 4), v(kW * kH / 4);
    for (int t = 0; t < kFrames; ++t) {
      areas[t] = Draw(scene, t, screens[t]);
      main_ref[t].resize(static_cast<size_t>(kW) * kH);
      ConvertBgraToI420(screens[t].data(), kW, kW, kH, main_ref[t].data(), u.data(), v.data());
      ScaleNearest(screens[t].data(), kW, kH, small.data(), kSubW, kSubH);
      sub_ref[t].resize(static_cast<size_t>(kSubW) * kSubH);
      ConvertBgraToI420(small.data(), kSubW, kSubW, kSubH, sub_ref[t].data(), u.data(), v.data());
    }
  }
  double ms[6] = {};
  Quality main_q, sub_q;
  int64_t frames = 0;
  for (auto _ : state) {
    testing_h264::TestDecoder main_decoder, sub_decoder;
    std::vector<uint8_t> luma;
    for (int t = 0; t < kFrames; ++t) {
      const bool key = t % kFps == 0;
      double at = ThreadCpuMs(), now = 0;
      auto lap = [&](int stage) {
        now = ThreadCpuMs();
        ms[stage] += now - at;
        at = now;
      };
      StageCapture(p, screens[t], areas[t]);
      lap(0);
      if (p.partial) {
        StageConvert(p, areas[t]);
        lap(2);
        StageScale(p, areas[t]);
        lap(1);
      } else {
        StageScale(p, areas[t]);
        lap(1);
        StageConvert(p, areas[t]);
        lap(2);
      }
      if (!StageEncodeMain(p, key)) state.SkipWithError("main encode failed");
      lap(3);
      if (!StageEncodeSub(p, key)) state.SkipWithError("sub encode failed");
      lap(4);
      StagePacketise(p);
      lap(5);
      state.PauseTiming();
      if (main_decoder.Decode(p.main_au, luma)) main_q.Add(luma, main_ref[t].data(), kW, kH, p.main_au.size());
      if (sub_decoder.Decode(p.sub_au, luma)) sub_q.Add(luma, sub_ref[t].data(), kSubW, kSubH, p.sub_au.size());
      ++frames;
      state.ResumeTiming();
    }
  }
  const char* names[6] = {"capture_ms", "scale_ms", "convert_ms", "enc_main_ms", "enc_sub_ms", "packetise_ms"};
  double total = 0;
  for (int i = 0; i < 6; ++i) {
    state.counters[names[i]] = ms[i] / double(frames);
    total += ms[i];
  }
  state.counters["total_ms"] = total / double(frames);
  state.counters["main_psnr"] = main_q.frames ? main_q.psnr / main_q.frames : 0;
  state.counters["main_ssim"] = main_q.frames ? main_q.ssim / main_q.frames : 0;
  state.counters["sub_psnr"] = sub_q.frames ? sub_q.psnr / sub_q.frames : 0;
  state.counters["sub_ssim"] = sub_q.frames ? sub_q.ssim / sub_q.frames : 0;
  state.counters["main_kbit_s"] = main_q.bytes * 8 * kFps / 1000 / double(frames);
  state.counters["sub_kbit_s"] = sub_q.bytes * 8 * kFps / 1000 / double(frames);
}
BENCHMARK(BM_FrameStages)
    ->Name("BM_FrameStages/scene_partial")
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lcx
