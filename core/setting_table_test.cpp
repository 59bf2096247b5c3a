#include "core/setting_table.h"

#include <gtest/gtest.h>

#include <set>

#include "core/settings.h"

namespace lcx {
namespace {

// The table against itself: every default is one its own rule accepts, and
// the default file reads back as the table's keys.
TEST(SettingTable, RowsAgreeWithTheirOwnRules) {
  std::set<std::string> keys;
  const ConfigMap template_map = ParseConfig(DefaultConfigText(ConfigTemplate::kDesktop));
  for (const SettingRow& row : SettingTable()) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(keys.insert(row.key).second) << "a key twice";
    EXPECT_EQ(&SettingFor(row.key), &row);
    switch (row.kind) {
      case SettingKind::kInteger:
        EXPECT_LE(row.min, row.max);
        EXPECT_EQ(ClampSetting(row.key, row.number_default), row.number_default);
        break;
      case SettingKind::kFlag:
        EXPECT_TRUE(row.number_default == 0 || row.number_default == 1);
        break;
      case SettingKind::kName:
        EXPECT_NE(row.rule, NameRule::kNone);
        EXPECT_TRUE(ValidName(row.rule, row.text_default));
        break;
      case SettingKind::kText:
      case SettingKind::kPassword:
        EXPECT_EQ(row.rule, NameRule::kNone);
        break;
    }
    if (row.template_line) {
      ConfigMap line = ParseConfig(row.template_line);
      ASSERT_EQ(line.size(), 1u);
      EXPECT_EQ(line.begin()->first, row.key);
      EXPECT_EQ(template_map.at(row.key), line.begin()->second);
      if (row.kind == SettingKind::kName) {
        EXPECT_TRUE(ValidName(row.rule, line.begin()->second));
      }
      if (row.kind == SettingKind::kInteger) {
        const int32_t v = ParseLeadingInt(line.begin()->second);
        EXPECT_EQ(ClampSetting(row.key, v), v) << "the template holds a value the editors would change";
      }
    } else {
      EXPECT_EQ(template_map.count(row.key), 0u);
    }
  }
  EXPECT_STREQ(SettingFor("fsp").key, "") << "a misspelt key must not read another setting";
  EXPECT_EQ(SettingInt({{"rtsp_port", "9"}}, "rtsp_prot"), 0);
  for (const auto& [key, value] : template_map) {
    EXPECT_STREQ(SettingFor(key).key, key.c_str()) << "a template line without its row";
  }
}

TEST(SettingTable, NameRules) {
  const std::string b48(48, 'x');
  struct Case {
    const char* name;
    NameRule rule;
    std::string value;
    bool valid;
  } cases[] = {
      {"plain user", NameRule::kToken, "op_1-a", true},
      {"32 bytes", NameRule::kToken, std::string(32, 'u'), true},
      {"33 bytes", NameRule::kToken, std::string(33, 'u'), false},
      {"empty user", NameRule::kToken, "", false},
      // Basic authentication splits at the first ":", so such a name never matches.
      {"user with a colon", NameRule::kToken, "op:x", false},
      {"user with a quote (Digest's quoted-string)", NameRule::kToken, "op\"", false},
      {"user with a blank", NameRule::kToken, "op x", false},
      {"Arabic user", NameRule::kToken, "مدير", false},
      {"Arabic device name", NameRule::kDeviceName, "كاميرا المكتب", true},
      {"device name with blanks and digits", NameRule::kDeviceName, "Hall 2 cam", true},
      {"48 bytes", NameRule::kDeviceName, b48, true},
      {"49 bytes", NameRule::kDeviceName, b48 + "x", false},
      {"24 Arabic letters are 48 bytes", NameRule::kDeviceName, [] { std::string s; for (int i = 0; i < 24; ++i) s += "ك"; return s; }(), true},
      {"empty device name", NameRule::kDeviceName, "", false},
      {"leading blank would not read back", NameRule::kDeviceName, " Hall", false},
      {"trailing blank would not read back", NameRule::kDeviceName, "Hall ", false},
      {"tab", NameRule::kDeviceName, "Hall\tA", false},
      {"DEL", NameRule::kDeviceName, "Hall\x7f", false},
      {"C1 control", NameRule::kDeviceName, "Hall\xc2\x85", false},
      {"cut UTF-8", NameRule::kDeviceName, "Hall\xd9", false},
      {"overlong slash", NameRule::kDeviceName, "a\xc0\xaf", false},
      {"surrogate", NameRule::kDeviceName, "a\xed\xa0\x80", false},
      {"stray continuation byte", NameRule::kDeviceName, "a\x80", false},
      {"emoji", NameRule::kDeviceName, "cam \xf0\x9f\x93\xb7", true},
      {"no monitor: the primary", NameRule::kMonitor, "", true},
      {"RandR output", NameRule::kMonitor, "DP-1-2", true},
      {"monitor of 64 bytes", NameRule::kMonitor, std::string(64, 'm'), true},
      {"monitor of 65 bytes", NameRule::kMonitor, std::string(65, 'm'), false},
      {"monitor with a blank inside", NameRule::kMonitor, "Left screen", true},
      {"monitor with a trailing blank", NameRule::kMonitor, "HDMI-1 ", false},
      {"monitor with a tab", NameRule::kMonitor, "HDMI\t1", false},
      {"monitor beyond ASCII", NameRule::kMonitor, "شاشة", false},
      {"no push URL: no publishing", NameRule::kRtspUrl, "", true},
      {"push URL", NameRule::kRtspUrl, "rtsp://pub:s3cret@relay.lan:8554/live/cam", true},
      {"push URL without a path", NameRule::kRtspUrl, "rtsp://relay", true},
      {"push URL of another scheme", NameRule::kRtspUrl, "rtmp://relay/live", false},
      {"push URL without a host", NameRule::kRtspUrl, "rtsp://u:p@:8554/live", false},
      {"push URL with port 0", NameRule::kRtspUrl, "rtsp://relay:0/live", false},
      {"push URL with a blank (it goes on a request line)", NameRule::kRtspUrl, "rtsp://relay/my cam", false},
      {"push URL with a control byte", NameRule::kRtspUrl, "rtsp://relay/\x7f", false},
      {"push URL of 255 bytes", NameRule::kRtspUrl, "rtsp://relay/" + std::string(242, 'p'), true},
      {"push URL of 256 bytes", NameRule::kRtspUrl, "rtsp://relay/" + std::string(243, 'p'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidName(c.rule, c.value), c.valid);
  }
  EXPECT_TRUE(ValidSettingName("admin_user", "admin"));
  EXPECT_FALSE(ValidSettingName("stream", "live.sdp"));

  EXPECT_TRUE(ValidPassword(std::string(64, 'p')));
  EXPECT_TRUE(ValidPassword("p:ss word \"x\""));
  EXPECT_FALSE(ValidPassword(std::string(65, 'p')));
  EXPECT_FALSE(ValidPassword(""));
  EXPECT_FALSE(ValidPassword("a\x1f"));
}

TEST(SettingTable, AbsentKeysReadAsTheEngineUsesThem) {
  const ConfigMap none;
  EXPECT_EQ(SettingInt(none, "rtsp_port"), 8554);
  EXPECT_EQ(SettingInt(none, "rtsp_port", SettingDefaultsFromArgs({"9000", "9001"})), 9000);
  EXPECT_EQ(SettingInt(none, "onvif_port", SettingDefaultsFromArgs({"9000", "9001"})), 9001);
  EXPECT_EQ(SettingInt(none, "rtsp_port", SettingDefaultsFromArgs({"--background", "9001"})), 8554);
  EXPECT_EQ(SettingInt({{"rtsp_port", "554"}}, "rtsp_port", SettingDefaultsFromArgs({"9000"})), 554);
  EXPECT_EQ(SettingText(none, "admin_user"), "admin");
  EXPECT_EQ(SettingText(none, "device_name"), "Lumicast");
  EXPECT_TRUE(SettingFlag(none, "show_icon"));
  EXPECT_EQ(SettingText(none, "push_url"), "");
  EXPECT_EQ(SettingInt(none, "motion_sensitivity"), 2);
  EXPECT_EQ(SettingInt(none, "motion_hold_s"), 5);
  EXPECT_EQ(ClampedSettingText("sub_width", 2000), "1280");
  EXPECT_EQ(ClampedSettingText("sub_width", 1), "320");
}

TEST(SettingTable, CaptureAndMonitor) {
  struct Case {
    const char* name;
    ConfigMap config;
    const char* capture;
    const char* monitor;
  } cases[] = {
      {"absent", {}, "auto", ""},
      {"x11 on a named output", {{"capture", "x11"}, {"monitor", "HDMI-1"}}, "x11", "HDMI-1"},
      {"portal", {{"capture", "portal"}}, "portal", ""},
      {"explicit auto", {{"capture", "auto"}}, "auto", ""},
      {"capitals are not a choice", {{"capture", "X11"}}, "auto", ""},
      {"unknown", {{"capture", "wayland"}}, "auto", ""},
      {"empty", {{"capture", ""}}, "auto", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineSettings s = ReadEngineSettings(c.config, {});
    EXPECT_EQ(s.capture, c.capture);
    EXPECT_EQ(s.monitor, c.monitor);
  }
}

}  // namespace
}  // namespace lcx
