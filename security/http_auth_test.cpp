#include "security/http_auth.h"

#include <gtest/gtest.h>

#include <string>

#include "security/digest.h"

namespace lcx {
namespace {

// What the server knows in a row, the method aside.
struct Server {
  const char* realm;
  const char* nonce;
  const char* user;
  const char* password;
};

// RFC 2617's worked example, computed apart from this code.
constexpr Server kRfc{"testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "Mufasa", "Circle Of Life"};
constexpr Server kRfcLaterConnection{kRfc.realm, "0123456789abcdef0123456789abcdef", kRfc.user, kRfc.password};
constexpr Server kRfcOtherUser{kRfc.realm, kRfc.nonce, "admin", kRfc.password};
constexpr Server kRfcUserLowerCase{kRfc.realm, kRfc.nonce, "mufasa", kRfc.password};
constexpr Server kRfcWrongPassword{kRfc.realm, kRfc.nonce, kRfc.user, "circle of life"};
constexpr Server kRfcNoPassword{kRfc.realm, kRfc.nonce, kRfc.user, ""};
constexpr const char* kRfcQop =
    "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
    "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
constexpr const char* kRfcShort =
    "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
    "response=\"670fd8c2df070c60b045671b8b24ff02\"";

// The RFC example's short response had the nonce been empty.
constexpr const char* kEmptyNonceResponse = "6105fb03149fc594f8c650b8d33c5263";

// Our own realm and a connection nonce; the lines below were sent by the
// real clients, captured on loopback after our challenge.
constexpr Server kLcx{"Lumicast", "7d3ad1a2e0f94c51b8a6c0e2f4d61b93", "admin", "s3cret"};
constexpr Server kLcxColonPassword{"Lumicast", "7d3ad1a2e0f94c51b8a6c0e2f4d61b93", "admin", "pa:ss"};
constexpr Server kLcxNoPassword{"Lumicast", "7d3ad1a2e0f94c51b8a6c0e2f4d61b93", "admin", ""};
constexpr const char* kFfmpegDigest =
    "Authorization: Digest username=\"admin\", realm=\"Lumicast\", nonce=\"7d3ad1a2e0f94c51b8a6c0e2f4d61b93\", "
    "uri=\"rtsp://127.0.0.1:37977/screenlive\", response=\"17a9b136b40708f6c1fc38bca35f94b1\"";
constexpr const char* kCurlDigest =
    "Authorization: Digest username=\"admin\", realm=\"Lumicast\", nonce=\"7d3ad1a2e0f94c51b8a6c0e2f4d61b93\", "
    "uri=\"/onvif/snapshot\", cnonce=\"YmRiOTRiMmY2YWUzZjg0NzMzZDNhYTJiZjdlNjJhODM=\", nc=00000001, qop=auth, "
    "response=\"db04d3b54f817eb71e29aa42a15bc721\"";
constexpr const char* kNodeOnvifDigest =
    "Authorization: Digest username=\"admin\",realm=\"Lumicast\",nonce=\"7d3ad1a2e0f94c51b8a6c0e2f4d61b93\","
    "uri=\"/onvif/media_service\",qop=auth,nc=00000001,cnonce=\"59aec607\","
    "response=\"a3d0c0a3dcfb36f8aacec98b2570f024\"";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The header's value, as the head parser hands it over: the lines below are
// kept as the clients sent them.
std::string Value(const std::string& auth_line) {
  const std::string name = "Authorization: ";
  return auth_line.starts_with(name) ? auth_line.substr(name.size()) : "";
}

// Each row: the outcome under the RTSP options and under the ONVIF options.
// Rows marked (R) came from the RTSP auth tests, (O) from the ONVIF ones,
// (R, O) from both.
TEST(CheckHttpAuthorization, ClientCases) {
  struct Case {
    const char* name;
    std::string authorization;
    const char* method;
    Server server;
    bool rtsp;
    bool onvif;
  } cases[] = {
      // Real clients.
      {"ffmpeg and GStreamer rtspsrc digest (no qop)", Value(kFfmpegDigest), "DESCRIBE", kLcx, true, true},
      {"ffmpeg digest replayed on a later connection", Value(kFfmpegDigest), "DESCRIBE",
       {"Lumicast", "00000000000000000000000000000000", "admin", "s3cret"}, false, false},
      {"curl --digest with qop=auth", Value(kCurlDigest), "GET", kLcx, true, true},
      {"Node.js onvif client digest (no blanks after commas)", Value(kNodeOnvifDigest), "POST", kLcx, true,
       true},
      {"curl --basic, password containing a colon (R)", Value("Authorization: Basic YWRtaW46cGE6c3M="),
       "DESCRIBE", kLcxColonPassword, true, true},

      // RFC 2617 example and its variations.
      {"RFC 2617 example, qop=auth (R, O)", Value(kRfcQop), "GET", kRfc, true, true},
      {"RFC 2069 form: the example without qop (R, O)", Value(kRfcShort), "GET", kRfc, true, true},
      {"response in upper-case hex (R, O)",
       Value(Replace(kRfcQop, "6629fae49393a05397450978507c4ef1", "6629FAE49393A05397450978507C4EF1")), "GET",
       kRfc, true, true},
      {"qop form sent without qop (R)", Value(Replace(kRfcQop, "qop=auth, ", "")), "GET", kRfc, false, false},
      {"short form sent with qop: only ONVIF falls back (R)",
       Value(Replace(kRfcShort, "uri=", "qop=auth, nc=1, cnonce=\"x\", uri=")), "GET", kRfc, false, true},
      {"parameters reordered, cnonce before nonce (O)",
       Value("Authorization: Digest cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
                   "qop=auth, nc=00000001, uri=\"/dir/index.html\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                   "username=\"Mufasa\""),
       "GET", kRfc, true, true},
      {"digest POST with qop for a SOAP call (O)",
       "Digest username=\"Mufasa\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/onvif/device_service\", qop=auth, nc=00000001, "
       "cnonce=\"0a4f113b\", response=\"6eefe0cc574b4da0c1dc896e26640786\"",
       "POST", kRfc, true, true},
      {"no nonce on either side (the random source failed)",
       Value("Authorization: Digest username=\"Mufasa\", nonce=\"\", uri=\"/dir/index.html\", "
                   "response=\"" + std::string(kEmptyNonceResponse) + "\""),
       "GET", {kRfc.realm, "", kRfc.user, kRfc.password}, false, false},
      {"nonce of an earlier connection (R, O)", Value(kRfcQop), "GET", kRfcLaterConnection, false, false},
      {"method takes part in the digest (R, O)", Value(kRfcQop), "DESCRIBE", kRfc, false, false},
      {"wrong password (R)", Value(kRfcQop), "GET", kRfcWrongPassword, false, false},
      {"signed for another user (R)", Value(kRfcQop), "GET", kRfcOtherUser, false, false},
      {"configured user enters the digest (O)", Value(kRfcQop), "GET", kRfcUserLowerCase, false, false},
      {"digest without uri (R, O)", Value(Replace(kRfcShort, "uri=\"/dir/index.html\", ", "")), "GET", kRfc,
       false, false},
      {"digest, empty password configured (R, O)", Value(kRfcQop), "GET", kRfcNoPassword, false, false},

      // Basic.
      {"basic (R, O)", Value("Authorization: Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl"), "GET", kRfc, true, true},
      {"basic, lower-case scheme (R, O)", "basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl", "POST", kRfc, true, true},
      {"basic, scheme in capitals", "BASIC TXVmYXNhOkNpcmNsZSBPZiBMaWZl", "POST", kRfc, true, true},
      {"a word that begins like the scheme", "Basically TXVmYXNhOkNpcmNsZSBPZiBMaWZl", "POST", kRfc, false,
       false},
      {"digest is read as digest whatever its parameters hold",
       Replace(Value(kRfcShort), "uri=", "opaque=\"Basic TXVmYXNh\", uri="), "GET", kRfc, true, true},
      {"basic, user in other capitals (O)", Value("Authorization: Basic TVVGQVNBOkNpcmNsZSBPZiBMaWZl"), "GET",
       kRfc, false, false},
      {"basic, wrong user (R)", Value("Authorization: Basic cm9vdDpDaXJjbGUgT2YgTGlmZQ=="), "GET", kRfc, false,
       false},
      {"basic without a colon (R, O)", Value("Authorization: Basic TXVmYXNh"), "GET", kRfc, false, false},
      {"basic with nothing after the scheme", Value("Authorization: Basic "), "GET", kRfc, false, false},
      {"basic of a lone colon", Value("Authorization: Basic Og=="), "GET", kRfc, false, false},
      {"basic, empty password configured and sent (R)", Value("Authorization: Basic YWRtaW46"),
       "DESCRIBE", kLcxNoPassword, false, false},

      {"unknown scheme (R, O)", Value("Authorization: Bearer TXVmYXNhOkNpcmNsZSBPZiBMaWZl"), "GET", kRfc, false,
       false},
      {"no header (R, O)", Value("X-Other: 1"), "GET", kRfc, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAuthExpected expected{c.method, c.server.realm, c.server.nonce, c.server.user, c.server.password};
    EXPECT_EQ(CheckHttpAuthorization(c.authorization, expected, kRtspHttpAuth), c.rtsp) << "RTSP";
    EXPECT_EQ(CheckHttpAuthorization(c.authorization, expected, kOnvifHttpAuth), c.onvif) << "ONVIF";
  }
}

TEST(DigestNonce, StampedAndSigned) {
  const DigestNonceKey made{"server secret", 1000};
  const std::string nonce = MakeDigestNonce(made);
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.substr(0, 8), "000003e8");
  EXPECT_EQ(nonce.substr(8), HexLower(HmacSha256("server secret", "000003e8")).substr(0, 24));
  std::string tampered = nonce;
  tampered[3] = '9';  // a later stamp under the old signature
  struct Case {
    const char* name;
    std::string nonce;
    DigestNonceKey key;
    NonceAge age;
  } cases[] = {
      {"same second", nonce, made, NonceAge::kFresh},
      {"at the end of its life", nonce, {"server secret", 1300}, NonceAge::kFresh},
      {"one second later", nonce, {"server secret", 1301}, NonceAge::kExpired},
      {"shorter lifetime", nonce, {"server secret", 1011, 10}, NonceAge::kExpired},
      {"stamped in the future", nonce, {"server secret", 999}, NonceAge::kForeign},
      {"another server's secret", nonce, {"other secret", 1000}, NonceAge::kForeign},
      {"stamp changed", tampered, made, NonceAge::kForeign},
      {"upper-case copy", "000003E8" + nonce.substr(8), made, NonceAge::kForeign},
      {"truncated", nonce.substr(0, 31), made, NonceAge::kForeign},
      {"no secret", nonce, {"", 1000}, NonceAge::kForeign},
      {"clock wrapped past 32 bits", MakeDigestNonce({"s", 0xFFFFFFF0LL}), {"s", 0x100000005LL},
       NonceAge::kFresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckDigestNonce(c.nonce, c.key), c.age);
  }
}

TEST(CheckHttpAuthorizationNonce, FreshStaleOrRefused) {
  const std::string nonce = MakeDigestNonce({"k", 5000});
  // curl's and the Node.js client's form: qop=auth over our nonce.
  auto digest = [&](const std::string& n, const std::string& password) {
    std::string ha1 = Md5Hex("admin:Lumicast:" + password);
    std::string ha2 = Md5Hex("POST:/onvif/device_service");
    std::string response = Md5Hex(ha1 + ":" + n + ":00000001:c0ffee:auth:" + ha2);
    return "Digest username=\"admin\", realm=\"Lumicast\", "
           "nonce=\"" + n + "\", uri=\"/onvif/device_service\", qop=auth, nc=00000001, cnonce=\"c0ffee\", "
           "response=\"" + response + "\"";
  };
  std::string forged = nonce;
  forged[31] = forged[31] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string request;
    int64_t now_s;
    HttpAuthResult result;
  } cases[] = {
      {"fresh nonce", digest(nonce, "s3cret"), 5010, HttpAuthResult::kAccepted},
      {"expired nonce, right response", digest(nonce, "s3cret"), 5000 + kDigestNonceLifetimeS + 1,
       HttpAuthResult::kStale},
      {"expired nonce, wrong password", digest(nonce, "wrong"), 5000 + kDigestNonceLifetimeS + 1,
       HttpAuthResult::kRefused},
      {"forged nonce, right response", digest(forged, "s3cret"), 5010, HttpAuthResult::kRefused},
      {"fresh nonce, wrong password", digest(nonce, "wrong"), 5010, HttpAuthResult::kRefused},
      {"basic needs no nonce", "Basic YWRtaW46czNjcmV0", 5010, HttpAuthResult::kAccepted},
      {"no header", "", 5010, HttpAuthResult::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckHttpAuthorizationNonce(c.request, "POST", "Lumicast", {"k", c.now_s}, "admin", "s3cret",
                                          kOnvifHttpAuth),
              c.result);
  }
}

TEST(CheckUserPassword, Logins) {
  struct Case {
    const char* name;
    std::string given_user, given_password, user, password;
    bool ok;
  } cases[] = {
      {"right credentials", "admin", "s3cret", "admin", "s3cret", true},
      {"user name differs only in case", "Admin", "s3cret", "admin", "s3cret", false},
      {"password is a prefix of the right one", "admin", "s3cre", "admin", "s3cret", false},
      {"password longer than the right one", "admin", "s3cret!", "admin", "s3cret", false},
      {"right password, wrong user", "root", "s3cret", "admin", "s3cret", false},
      {"difference after a NUL byte", "admin", std::string("s3\0a", 4), "admin", std::string("s3\0b", 4), false},
      {"empty password configured, empty typed", "admin", "", "admin", "", false},
      {"empty password configured, something typed", "admin", "x", "admin", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckUserPassword(c.given_user, c.given_password, c.user, c.password), c.ok);
  }
}

}  // namespace
}  // namespace lcx
