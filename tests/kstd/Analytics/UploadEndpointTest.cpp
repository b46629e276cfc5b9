// Where uploads go, and what else the server's bag says.

#include "tests/kstd/Analytics/LoggerFixture.h"

namespace kstd {
namespace {

using platform::FakeHTTPAnswer;
using platform::Link;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

constexpr char kChallenged[] = "info: Splunk upload challenge";
constexpr char kMalformed[] = "error: Malformed Ombrix config payload!";
constexpr char kDisabled[] = "info: not returning a splunk URL because uploads are disabled";
constexpr char kMetrics[] = R"("metricsUrl":"https://metrics.example")";

class UploadEndpointTest : public LoggerFixture {
  protected:
    UploadEndpointTest() {
        configureBagLink();
        configure("splunk_topic", "kst");
    }

    /// The link that a bag with this text gives.
    std::optional<Link> linkFromBag(const std::string& body, int status = 200) {
        fake.https.setAnswer("GET", kBagLink, FakeHTTPAnswer::status(status, body));
        return link();
    }

    std::optional<Link> link() {
        std::optional<Link> link;
        onQueue([&] { link = logger().splunkUploadURL(); });
        return link;
    }

    /// A bag with an upload link and these further settings.
    static std::string bagWith(const std::string& settings) {
        return base::concat("{", settings, settings.empty() ? "" : ",", kMetrics, "}");
    }

    auto& fields() { return logger().fields; }
};

TEST_F(UploadEndpointTest, ConfiguredLinkIsUsedWithoutABag) {
    configureUploadLink();
    fake.https.setAnswer("GET", kBagLink, FakeHTTPAnswer::status(200, R"({"disabled":true})"));
    EXPECT_EQ(link(), Link{kUploadLink});
    EXPECT_FALSE(fields().disableLogging);
    EXPECT_TRUE(fake.https.requests().empty());
    EXPECT_EQ(takeLines(), Lines());
}

TEST_F(UploadEndpointTest, TheRequestForTheBag) {
    static_cast<void>(linkFromBag(bagWith("")));
    const auto requests = fake.https.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].link, Link{kBagLink});
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].maximumAnswerSize, 1024U * 1024);
    EXPECT_EQ(requests[0].headers,
              (std::map<std::string, std::string>{{"User-Agent", "kstd/1.0"}}));
}

TEST_F(UploadEndpointTest, LinkOfTheBag) {
    EXPECT_EQ(linkFromBag(bagWith("")), Link{"https://metrics.example/2/kst"});
    EXPECT_EQ(takeLines(),
              (Lines{kChallenged, "info: got metrics endpoint: https://metrics.example/2/kst"}));
}

TEST_F(UploadEndpointTest, NoTopic) {
    fields().splunkTopicName.reset();
    EXPECT_EQ(linkFromBag(bagWith("")), Link{"https://metrics.example/2/(null)"});
    EXPECT_EQ(takeLines().back(), "info: got metrics endpoint: https://metrics.example/2/(null)");
}

TEST_F(UploadEndpointTest, TheBagIsFetchedEveryTimeOnASessionOfItsOwn) {
    static_cast<void>(linkFromBag(bagWith("")));
    EXPECT_EQ(linkFromBag("{}"), std::nullopt);
    EXPECT_EQ(fake.https.requests().size(), 2U);
    EXPECT_EQ(fake.https.sessionCount(), 2U);
}

TEST_F(UploadEndpointTest, TheStatusOfTheBagIsNotLookedAt) {
    for (const int status : {199, 302, 404, 500}) {
        EXPECT_TRUE(linkFromBag(bagWith(""), status)) << status;
    }
}

TEST_F(UploadEndpointTest, MetricsLinksThatAreNotUsed) {
    static const std::vector<std::string> kLinks = {"http://metrics.example",
                                                    "HTTPS://metrics.example",
                                                    "httpss://metrics.example",
                                                    "metrics.example",
                                                    "https://metrics example",
                                                    "",
                                                    ":https",
                                                    "ftp://https"};
    logger();
    for (const std::string& text : kLinks) {
        SCOPED_TRACE(text);
        EXPECT_EQ(linkFromBag(base::concat(R"({"metricsUrl":")", text, "\"}")), std::nullopt);
        EXPECT_EQ(takeLines(),
                  (Lines{kChallenged, base::concat("info: got metrics endpoint: ", text, "/2/kst"),
                         kMalformed}));
    }
}

TEST_F(UploadEndpointTest, MetricsLinkWithAUserIsNotUsedAndNotWritten) {
    for (const char* const text :
         {"https://user:secret@metrics.example", "https://user@x", "https://us er:secret@x"}) {
        EXPECT_EQ(linkFromBag(base::concat(R"({"metricsUrl":")", text, "\"}")), std::nullopt);
        EXPECT_EQ(takeLines(), (Lines{kChallenged, kMalformed}));
    }
}

TEST_F(UploadEndpointTest, BodiesThatGiveNoLink) {
    logger();
    for (const char* const body :
         {"", " ", "{", "[]", "17", "\"https://metrics.example\"", "null", "{}",
          R"({"metricsUrl":1})", R"({"metricsUrl":null})", R"({"metricsUrl":"https://x",})",
          R"([{"metricsUrl":"https://x"}])", "\xff", R"({"metricsUrl":"https://x"} x)"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(linkFromBag(body), std::nullopt);
        EXPECT_EQ(takeLines(), (Lines{kChallenged, kMalformed}));
    }
}

TEST_F(UploadEndpointTest, TransportErrors) {
    logger();
    EXPECT_EQ(link(), std::nullopt);
    EXPECT_EQ(takeLines(),
              Lines{"error: Unable to fetch splunk endpoint at URL: https://bag.example/bag.json "
                    "-- error: cannot connect: nobody listens at https://bag.example/bag.json"});
    fake.https.setAnswer("GET", kBagLink, FakeHTTPAnswer::failure(platform::kTimedOut, "too late"));
    EXPECT_EQ(link(), std::nullopt);
    EXPECT_EQ(takeLines(),
              Lines{"error: Unable to fetch splunk endpoint at URL: https://bag.example/bag.json "
                    "-- error: too late"});
}

TEST_F(UploadEndpointTest, BagOfAMebibyteIsRead) {
    std::string bag = bagWith("");
    bag.resize(1024UL * 1024, ' ');
    EXPECT_TRUE(linkFromBag(bag));
    bag += ' ';
    takeLines();
    EXPECT_FALSE(linkFromBag(bag));
    EXPECT_TRUE(takeLines().back().starts_with("error: Unable to fetch splunk endpoint at URL: "));
}

TEST_F(UploadEndpointTest, NoBagLink) {
    fields().splunkBagURL.reset();
    EXPECT_EQ(link(), std::nullopt);
    EXPECT_EQ(takeLines(), Lines{"error: Unable to fetch splunk endpoint at URL: (null) -- error: "
                                 "unsupported URL"});
}

TEST_F(UploadEndpointTest, EverySettingIsTakenOver) {
    EXPECT_TRUE(linkFromBag(bagWith(R"("disabled":false,"sendDisabled":false,
        "postFrequency":86400000,"blacklistedEvents":["a"],"blacklistedFields":["b"],
        "metricsBase":{"c":"d"})")));
    EXPECT_FALSE(fields().disableLogging);
    EXPECT_EQ(fields().secondsBetweenUploads, 86400);
    EXPECT_EQ(fields().blacklistedEvents, Texts{"a"});
    EXPECT_EQ(fields().blacklistedFields, Texts{"b"});
    EXPECT_EQ(fields().metricsBase, (platform::ValueMap{{"c", "d"}}));
}

TEST_F(UploadEndpointTest, AbsentSettingsClearAllButTheInterval) {
    static_cast<void>(linkFromBag(bagWith(R"("postFrequency":5000,"blacklistedEvents":["a"],
        "blacklistedFields":["b"],"metricsBase":{"c":"d"})")));
    static_cast<void>(linkFromBag(bagWith(R"("blacklistedEvents":"a","blacklistedFields":[1],
        "metricsBase":[])")));
    EXPECT_EQ(fields().secondsBetweenUploads, 5);
    EXPECT_EQ(fields().blacklistedEvents, std::nullopt);
    EXPECT_EQ(fields().blacklistedFields, std::nullopt);
    EXPECT_EQ(fields().metricsBase, std::nullopt);
}

TEST_F(UploadEndpointTest, SettingsAreTakenOverEvenWithoutAMetricsLink) {
    EXPECT_FALSE(linkFromBag(R"({"postFrequency":5000,"metricsBase":{"c":"d"}})"));
    EXPECT_EQ(fields().secondsBetweenUploads, 5);
    EXPECT_EQ(fields().metricsBase, (platform::ValueMap{{"c", "d"}}));
}

struct Frequency {
    const char* value;
    std::int64_t seconds;
};

TEST_F(UploadEndpointTest, Frequencies) {
    constexpr std::int64_t kUnchanged = 777;
    for (const Frequency& frequency : {Frequency{"0", kUnchanged},
                                       {"999", kUnchanged},
                                       {"1000", 1},
                                       {"1999", 1},
                                       {"2000", 2},
                                       {"86400000", 86400},
                                       {"18446744073709551615", 18446744073709551},
                                       {"-1", kUnchanged},
                                       {"1000.0", kUnchanged},
                                       {"18446744073709551616", kUnchanged},
                                       {"true", kUnchanged},
                                       {"\"5000\"", kUnchanged}}) {
        SCOPED_TRACE(frequency.value);
        onQueue([&] { fields().secondsBetweenUploads = kUnchanged; });
        EXPECT_TRUE(linkFromBag(bagWith(base::concat("\"postFrequency\":", frequency.value))));
        EXPECT_EQ(fields().secondsBetweenUploads, frequency.seconds);
    }
}

/// The settings of an earlier bag, then a bag that switches off.
class SwitchedOffTest : public UploadEndpointTest {
  protected:
    void SetUp() override {
        static_cast<void>(linkFromBag(bagWith(R"("postFrequency":5000,"blacklistedEvents":["a"],
            "blacklistedFields":["b"],"metricsBase":{"c":"d"})")));
        takeLines();
    }

    void expectUnchanged() {
        EXPECT_EQ(fields().secondsBetweenUploads, 5);
        EXPECT_EQ(fields().blacklistedEvents, Texts{"a"});
        EXPECT_EQ(fields().blacklistedFields, Texts{"b"});
        EXPECT_EQ(fields().metricsBase, (platform::ValueMap{{"c", "d"}}));
    }

    static constexpr char kOthers[] = R"("postFrequency":7000,"metricsBase":{})";
};

TEST_F(SwitchedOffTest, Disabled) {
    EXPECT_FALSE(linkFromBag(bagWith(base::concat(R"("disabled":true,)", kOthers))));
    EXPECT_EQ(takeLines(), (Lines{kChallenged, kDisabled}));
    EXPECT_TRUE(fields().disableLogging);
    expectUnchanged();
}

TEST_F(SwitchedOffTest, SendDisabled) {
    EXPECT_FALSE(linkFromBag(bagWith(base::concat(R"("sendDisabled":true,)", kOthers))));
    EXPECT_EQ(takeLines(), (Lines{kChallenged, kDisabled}));
    EXPECT_FALSE(fields().disableLogging);
    expectUnchanged();
}

TEST_F(SwitchedOffTest, LoggingIsEnabledAgainByABagThatDoesNotDisableIt) {
    static_cast<void>(linkFromBag(R"({"disabled":true})"));
    static_cast<void>(linkFromBag(R"({"sendDisabled":true})"));
    EXPECT_FALSE(fields().disableLogging);
    static_cast<void>(linkFromBag(R"({"disabled":true})"));
    static_cast<void>(linkFromBag("{}"));
    EXPECT_FALSE(fields().disableLogging);
}

TEST_F(SwitchedOffTest, NoBagChangesNothing) {
    static_cast<void>(linkFromBag(R"({"disabled":true})"));
    static_cast<void>(linkFromBag(R"([{"disabled":false}])"));
    EXPECT_TRUE(fields().disableLogging);
    expectUnchanged();
}

TEST_F(SwitchedOffTest, IgnoredSwitches) {
    logger().setIgnoreServerDisablingMessages(true);
    EXPECT_TRUE(logger().ignoreServerDisablingMessages());
    EXPECT_TRUE(linkFromBag(bagWith(R"("disabled":true,"sendDisabled":true,"postFrequency":7000,
        "blacklistedEvents":["x"],"blacklistedFields":["y"],"metricsBase":{"c":"e"})")));
    EXPECT_FALSE(fields().disableLogging);
    EXPECT_EQ(fields().secondsBetweenUploads, 5);
    EXPECT_EQ(fields().blacklistedEvents, Texts{"a"});
    EXPECT_EQ(fields().blacklistedFields, Texts{"b"});
    EXPECT_EQ(fields().metricsBase, (platform::ValueMap{{"c", "e"}}));
}

TEST_F(SwitchedOffTest, IgnoringKeepsLoggingDisabledThatWasDisabledBefore) {
    static_cast<void>(linkFromBag(R"({"disabled":true})"));
    logger().setIgnoreServerDisablingMessages(true);
    static_cast<void>(linkFromBag(R"({"disabled":false})"));
    EXPECT_TRUE(fields().disableLogging);
}

} // namespace
} // namespace kstd
