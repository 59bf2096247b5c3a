#include "web/web_config_api.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/settings.h"
#include "platform/system.h"
#include "platform/temp_dir_testing.h"
#include "security/protect.h"

namespace lcx {
namespace {

std::optional<std::string> FixedKeySource() { return std::string("test machine|key"); }
std::optional<std::string> NoKeySource() { return std::nullopt; }

TEST(WebConfigJson, MainResolution) {
  struct Case {
    const char* name;
    int w, h, main_width;
    const char* text;
  } cases[] = {
      {"native", 1920, 1080, 0, "1920x1080"},
      {"down-scaled, odd width made even", 1920, 1080, 1281, "1280x720"},
      {"wider than the screen stays native", 1280, 720, 1920, "1280x720"},
      {"equal to the screen stays native", 1920, 1080, 1920, "1920x1080"},
      {"height rounded down to even", 1366, 768, 854, "854x480"},
      {"no screen", 0, 0, 640, "0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MainResolutionText(c.w, c.h, c.main_width), c.text);
  }
}

// An absent key shows what the engine uses: once "lcx" and 554, which one
// Save then wrote, so admin/admin stopped working and RTSP moved.
TEST(WebConfigJson, EmptyFileShowsWhatTheEngineUses) {
  ConfigJsonState st{"192.168.1.40", "1.1", "ab12", 1920, 1080, 0, false, {}};
  EXPECT_EQ(BuildConfigJson({}, st),
            "{\"ip\":\"192.168.1.40\",\"version\":\"1.1\",\"hwid\":\"ab12\",\"resolution\":\"1920x1080\","
            "\"uptime\":0,\"rtsp_main\":\"rtsp://192.168.1.40:8554/screenlive\","
            "\"rtsp_sub\":\"rtsp://192.168.1.40:8554/screensub\","
            "\"rtsp_multicast\":\"rtsp://192.168.1.40:8554/screenlive/multicast (239.255.42.42:5560)\","
            "\"rtsp_port\":8554,\"onvif_port\":8000,"
            "\"web_port\":8080,\"web_admin\":1,\"web_tls\":0,\"stream_auth\":0,\"fps\":10,\"bitrate\":2000,"
            "\"stream\":\"screenlive\",\"main_width\":0,\"substream\":1,\"sub_stream\":\"screensub\","
            "\"sub_width\":640,\"sub_bitrate\":512,\"admin_user\":\"admin\",\"paused\":0,"
            "\"device_name\":\"Lumicast\",\"monitor\":\"\",\"push_url\":\"\",\"motion_sensitivity\":2,"
            "\"motion_hold_s\":5,\"motion\":0}");
  // Ports given on the command line are the engine's defaults.
  st.defaults = SettingDefaultsFromArgs({"9000", "9001"});
  const std::string json = BuildConfigJson({}, st);
  EXPECT_NE(json.find("\"rtsp_main\":\"rtsp://192.168.1.40:9000/screenlive\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"rtsp_port\":9000,\"onvif_port\":9001,"), std::string::npos) << json;

  // Saving the page as shown writes those same values back.
  SettingsSavePlan plan = PlanSettingsSave({{"rtsp_port", "9000"}, {"admin_user", "admin"}});
  EXPECT_EQ(plan.error, "");
  EXPECT_EQ(ReadEngineSettings(plan.updates, {}).rtsp_port, 9000);
  EXPECT_EQ(ReadEngineSettings(plan.updates, {}).admin_user, "admin");
}

// Every setting the table gives the panel is in the JSON.
TEST(WebConfigJson, ShowsEveryPanelSettingOfTheTable) {
  const std::string json = BuildConfigJson({}, {});
  for (const SettingRow& row : SettingTable()) {
    if (!(row.editors & kWebPanel) || row.kind == SettingKind::kPassword) continue;
    EXPECT_NE(json.find(std::string("\"") + row.key + "\":"), std::string::npos) << row.key;
  }
}

TEST(WebConfigJson, FileValuesPortsAndEscaping) {
  ConfigMap config{{"rtsp_port", "8554"}, {"onvif_port", "70000"}, {"web_port", "80x"},
                   {"fps", "15fps"},      {"bitrate", "fast"},     {"main_width", "1280"},
                   {"stream", "cam\"1"},  {"admin_user", "root"},  {"device_name", "Lab <2>"},
                   {"monitor", "DP-2"},   {"push_url", "rtsp://u:p@relay/cam"},  {"motion_sensitivity", "250"},
                   {"motion_hold_s", "0"}};
  ConfigJsonState st{"10.0.0.5", "1.1", "id", 1920, 1080, 90061, true, {}, true};
  std::string json = BuildConfigJson(config, st);
  EXPECT_NE(json.find("\"rtsp_main\":\"rtsp://10.0.0.5:8554/cam\\\"1\""), std::string::npos) << json;
  // Hand-edited values are shown as the engine reads and clamps them.
  EXPECT_NE(json.find("\"rtsp_port\":8554,\"onvif_port\":65535,\"web_port\":80,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"fps\":15,\"bitrate\":256,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"resolution\":\"1280x720\",\"uptime\":90061,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"admin_user\":\"root\",\"paused\":1,\"device_name\":\"Lab \\u003c2\\u003e\","),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"monitor\":\"DP-2\",\"push_url\":\"rtsp://u:p@relay/cam\",\"motion_sensitivity\":100,"
                      "\"motion_hold_s\":1,\"motion\":1}"),
            std::string::npos)
      << json;
}

TEST(WebSavePlan, IntegersAndFlags) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    const char* stored;
  } cases[] = {
      {"fps 0 raised to 1", "fps", "0", "1"},
      {"fps of letters becomes 1", "fps", "abc", "1"},
      {"bitrate above the limit", "bitrate", "99999", "16384"},
      {"negative main width", "main_width", "-5", "0"},
      {"port above 65535", "web_port", "70000", "65535"},
      {"port with blanks and sign", "rtsp_port", "  +8554", "8554"},
      {"sub width below the limit", "sub_width", "100", "320"},
      {"sub bitrate in range", "sub_bitrate", "1000", "1000"},
      {"flag 1", "web_admin", "1", "1"},
      {"flag true", "web_admin", "true", "1"},
      {"flag TRUE", "web_admin", "TRUE", "1"},
      {"flag on (a browser's check box)", "substream", "on", "1"},
      {"flag ON", "stream_auth", "ON", "0"},
      {"flag yes", "web_admin", "yes", "0"},
      {"flag empty", "web_admin", "", "0"},
      {"motion sensitivity above 100 %", "motion_sensitivity", "150", "100"},
      {"motion sensitivity 0 turns it off", "motion_sensitivity", "0", "0"},
      {"negative motion sensitivity", "motion_sensitivity", "-3", "0"},
      {"motion hold of 0 s raised to 1", "motion_hold_s", "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsSavePlan plan = PlanSettingsSave({{c.key, c.value}});
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.updates, (ConfigMap{{c.key, c.stored}}));
  }
}

TEST(WebSavePlan, NamesPasswordsAndNothingToSave) {
  struct Case {
    const char* name;
    WebForm form;
    const char* error;
  } cases[] = {
      {"stream with a dot", {{"stream", "cam.1"}}, "قيمة غير صالحة: stream"},
      {"empty sub-stream name", {{"sub_stream", ""}}, "قيمة غير صالحة: sub_stream"},
      {"device name of 49 bytes", {{"device_name", std::string(49, 'a')}}, "قيمة غير صالحة: device_name"},
      // The desktop accepts these, so the web must save them back.
      {"device name of 48 bytes", {{"device_name", std::string(48, 'a')}}, ""},
      {"Arabic device name", {{"device_name", "كاميرا المكتب"}}, ""},
      {"device name with a line break", {{"device_name", "a\nb"}}, "قيمة غير صالحة: device_name"},
      {"blank in a user name", {{"admin_user", "my admin"}}, "قيمة غير صالحة: admin_user"},
      {"colon in a user name", {{"admin_user", "op:1"}}, "قيمة غير صالحة: admin_user"},
      {"first failing name in check order", {{"device_name", "a.b"}, {"stream", "x/y"}},
       "قيمة غير صالحة: stream"},
      {"device name of letters, blanks and a digit", {{"device_name", "Lab Room 2"}}, ""},
      {"name of 32 bytes", {{"stream", std::string(32, 'z')}}, ""},
      {"monitor named by its output", {{"monitor", "HDMI-1"}}, ""},
      {"monitor emptied: the primary", {{"monitor", ""}}, ""},
      {"monitor with a control byte", {{"monitor", "DP\x01"}}, "قيمة غير صالحة: monitor"},
      {"monitor of 65 bytes", {{"monitor", std::string(65, 'm')}}, "قيمة غير صالحة: monitor"},
      {"push URL with credentials and port", {{"push_url", "rtsp://pub:s3cret@relay.lan:8554/live"}}, ""},
      {"push URL emptied: no publishing", {{"push_url", ""}}, ""},
      {"push URL of another scheme", {{"push_url", "rtmp://relay/live"}}, "قيمة غير صالحة: push_url"},
      {"push URL without a host", {{"push_url", "rtsp://:8554/live"}}, "قيمة غير صالحة: push_url"},
      {"push URL with a blank", {{"push_url", "rtsp://relay/my cam"}}, "قيمة غير صالحة: push_url"},
      {"password with a tab", {{"admin_pass", "pa\tss"}}, "كلمة مرور غير صالحة"},
      {"password with DEL", {{"admin_pass", "pa\x7fss"}}, "كلمة مرور غير صالحة"},
      {"password of 65 bytes", {{"admin_pass", std::string(65, 'p')}}, "كلمة مرور غير صالحة"},
      {"password of 64 bytes", {{"admin_pass", std::string(64, 'p')}}, ""},
      {"empty body", {}, "لا يوجد ما يُحفظ"},
      {"only unknown keys", {{"stream_on", "1"}, {"lang", "en"}}, "لا يوجد ما يُحفظ"},
      {"only an empty password", {{"admin_pass", ""}}, "لا يوجد ما يُحفظ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanSettingsSave(c.form).error, c.error);
  }
  SettingsSavePlan plan = PlanSettingsSave(ParseForm("fps=5&admin_pass=n%C3%A9w+pw&fps=7"));
  EXPECT_EQ(plan.updates, (ConfigMap{{"fps", "7"}}));
  EXPECT_EQ(plan.new_password, "n\xc3\xa9w pw");
}

TEST(WebSaveAnswer, Json) {
  EXPECT_EQ(SaveAnswerJson(""), "{\"ok\":true,\"needsRestart\":true}");
  EXPECT_EQ(SaveAnswerJson("قيمة غير صالحة: stream"), "{\"ok\":false,\"error\":\"قيمة غير صالحة: stream\"}");
}

class ConfigRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    path_ = dir_ + "/lcx.cfg";
    env_.Set("XDG_CONFIG_HOME", dir_ + "/cfg");  // the protected-password flag
    SetProtectionKeySourceForTesting(FixedKeySource);
  }
  void TearDown() override { SetProtectionKeySourceForTesting(nullptr); }
  std::string Read() {
    std::string s;
    ReadWholeFile(path_, s);
    return s;
  }
  TestDir tmp_{"lcx-webcfg"};
  ScopedEnv env_;
  std::string dir_, path_;
};

TEST_F(ConfigRewrite, SaveKeepsCommentsAndProtectsThePassword) {
  ASSERT_TRUE(WriteFileSynced(path_, "# fps = 3\n  fps=12 # old\nstream = screenlive\n"));
  ASSERT_TRUE(SetPasswordProtectedFlag(false));
  SettingsSavePlan plan = PlanSettingsSave(ParseForm("fps=20&sub_width=480&admin_pass=Secr3t%21"));
  EXPECT_EQ(WriteSettingsSave(path_, plan), "");
  std::string text = Read();
  EXPECT_EQ(text.substr(0, text.find("admin_pass")),
            "# fps = 3\r\nfps = 20\r\nstream = screenlive\r\n");
  ConfigMap saved = ParseConfig(text);
  EXPECT_EQ(saved["sub_width"], "480");
  ASSERT_EQ(saved["admin_pass"].rfind("enc:", 0), 0u);
  EXPECT_EQ(UnprotectString(saved["admin_pass"]), "Secr3t!");
  EXPECT_TRUE(PasswordProtected());
}

TEST_F(ConfigRewrite, UnprotectablePasswordSavesNothing) {
  ASSERT_TRUE(WriteFileSynced(path_, "fps = 10\r\n"));
  ASSERT_TRUE(SetPasswordProtectedFlag(false));
  SetProtectionKeySourceForTesting(NoKeySource);
  EXPECT_EQ(WriteSettingsSave(path_, PlanSettingsSave({{"fps", "30"}, {"admin_pass", "x"}})), "تعذّر حفظ الإعدادات");
  EXPECT_EQ(Read(), "fps = 10\r\n");
  EXPECT_FALSE(PasswordProtected());
}

// Tests run as root: the failures come from things in the way of the
// temporary or of the file, not from permissions.
TEST_F(ConfigRewrite, EachFailingStepHasItsMessageAndRaisesNoFlag) {
  const std::string before = "admin_user = admin\r\nadmin_pass = admin\r\nfps = 10\r\n";
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> obstruct;
    const char* message;
    rlim_t size_limit = 0;  // a full disk, through the file size limit
  } cases[] = {
      {"directory in the way of the temporary", [](const std::string& p) { mkdir((p + ".tmp").c_str(), 0700); },
       "تعذّر فتح ملف الإعدادات"},
      {"disk full under the temporary", [](const std::string&) {}, "تعذّر كتابة الإعدادات", 4},
      {"the file cannot be replaced", nullptr, "تعذّر حفظ الإعدادات"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case saves into a folder with files where the file should be.
    const std::string path = c.obstruct ? path_ : dir_ + "/taken";
    if (c.obstruct) {
      ASSERT_TRUE(WriteFileSynced(path, before));
      c.obstruct(path);
    } else {
      mkdir(path.c_str(), 0700);
      ASSERT_TRUE(WriteFileSynced(path + "/inside", "x"));
    }
    ASSERT_TRUE(SetPasswordProtectedFlag(false));
    std::optional<FileSizeLimit> full;  // until the end of the case
    if (c.size_limit) full.emplace(c.size_limit);
    EXPECT_EQ(WriteSettingsSave(path, PlanSettingsSave({{"fps", "30"}, {"admin_pass", "N3w"}})), c.message);
    EXPECT_FALSE(PasswordProtected()) << "flag raised over the old plain password";
    if (c.obstruct) {
      EXPECT_EQ(Read(), before);
    }

    ASSERT_TRUE(SetPasswordProtectedFlag(true));
    if (c.obstruct) c.obstruct(path);  // a failed write removed our temporary
    EXPECT_FALSE(ResetCredentialsToDefault(path));
    EXPECT_TRUE(PasswordProtected()) << "flag lowered though the plain default is not in the file";
    RemoveFile(path + ".tmp");
    rmdir((path + ".tmp").c_str());
  }
}

TEST_F(ConfigRewrite, FlagThatCannotBeRaisedFailsTheSave) {
  ASSERT_TRUE(WriteFileSynced(path_, "fps = 10\r\n"));
  ASSERT_TRUE(SetPasswordProtectedFlag(false));
  ASSERT_EQ(mkdir((dir_ + "/cfg/Halvorix/LCX/pwenc.tmp").c_str(), 0700), 0);
  EXPECT_EQ(WriteSettingsSave(path_, PlanSettingsSave({{"admin_pass", "N3w"}})), "تعذّر حفظ الإعدادات");
  EXPECT_FALSE(PasswordProtected());
  // Without a new password the flag is not touched and the save stands.
  EXPECT_EQ(WriteSettingsSave(path_, PlanSettingsSave({{"fps", "12"}})), "");
}

TEST_F(ConfigRewrite, RecoveryWritesPlainDefaultsAndLowersTheFlag) {
  ASSERT_TRUE(WriteFileSynced(path_, "admin_user = boss\r\nadmin_pass = enc:AAAA\r\nfps = 5\r\n"));
  ASSERT_TRUE(SetPasswordProtectedFlag(true));
  EXPECT_TRUE(ResetCredentialsToDefault(path_));
  EXPECT_EQ(Read(), "admin_user = admin\r\nadmin_pass = admin\r\nfps = 5\r\n");
  EXPECT_FALSE(PasswordProtected());
}

}  // namespace
}  // namespace lcx
