// What the logger takes from the delivered configuration and from what the administrator has set.

#include "kstd/Analytics/AnalyticsConfiguration.h"
#include "tests/kstd/Analytics/LoggerFixture.h"

namespace kstd {
namespace {

using platform::Link;
using platform::Value;

class ConfigurationTest : public LoggerFixture {
  protected:
    void setDefault(const std::string& key, const Value& value) {
        fake.defaults.set("com.zerva.keystrand.analytics", key, value);
    }

    void configureAll() {
        configure("splunk_topic", "delivered");
        configure("splunk_uploadURL", "https://delivered.example/up");
        configure("splunk_bagURL", "https://delivered.example/bag");
        configure("splunk_allowInsecureCertificate", false);
    }

    void expect(const std::optional<std::string>& topic, const std::optional<Link>& uploadLink,
                const std::optional<Link>& bagLink, bool allowsInsecure) {
        EXPECT_EQ(logger().splunkTopicName(), topic);
        EXPECT_EQ(logger().fields.splunkUploadURL, uploadLink);
        EXPECT_EQ(logger().splunkBagURL(), bagLink);
        EXPECT_EQ(logger().allowsInsecureSplunkCert(), allowsInsecure);
    }

    static std::string problem(const std::string& key, const std::string& reason) {
        return "warning: kstd: AnalyticsConfiguration: " + key +
               " in the user defaults: " + reason + ".";
    }

    const Link deliveredUpload{"https://delivered.example/up"};
    const Link deliveredBag{"https://delivered.example/bag"};
};

TEST_F(ConfigurationTest, MissingResource) {
    static_cast<void>(TestLogger::logger(fake.host()));
    EXPECT_EQ(takeLines(), Lines());
    expect(std::nullopt, std::nullopt, std::nullopt, false);
}

TEST_F(ConfigurationTest, Delivered) {
    configureAll();
    expect("delivered", deliveredUpload, deliveredBag, false);
}

TEST_F(ConfigurationTest, SetByTheAdministrator) {
    configureAll();
    setDefault("splunk_topic", "set");
    setDefault("splunk_uploadURL", "http://set.example/up");
    setDefault("splunk_bagURL", "http://set.example/bag");
    setDefault("splunk_allowInsecureCertificate", true);
    expect("set", Link{"http://set.example/up"}, Link{"http://set.example/bag"}, true);
}

TEST_F(ConfigurationTest, SetWithoutAResource) {
    setDefault("splunk_topic", "");
    setDefault("splunk_uploadURL", "x:y");
    expect("", Link{"x:y"}, std::nullopt, false);
}

TEST_F(ConfigurationTest, SettingsOfAnotherDomainAreOthers) {
    configureAll();
    fake.defaults.set("com.zerva.keystrand", "splunk_topic", "set");
    expect("delivered", deliveredUpload, deliveredBag, false);
}

TEST_F(ConfigurationTest, InsecureInEitherPlaceIsInsecure) {
    configure("splunk_allowInsecureCertificate", true);
    setDefault("splunk_allowInsecureCertificate", false);
    EXPECT_TRUE(logger().allowsInsecureSplunkCert());
}

TEST_F(ConfigurationTest, SetValuesOfAnotherKindReplaceNothing) {
    configureAll();
    setDefault("splunk_topic", std::int64_t{1});
    setDefault("splunk_uploadURL", true);
    setDefault("splunk_bagURL", platform::ValueList{"https://set.example/bag"});
    setDefault("splunk_allowInsecureCertificate", std::int64_t{1});
    const auto made = TestLogger::logger(fake.host());
    const Lines lines = takeLines();
    expect("delivered", deliveredUpload, deliveredBag, false);
    EXPECT_EQ(lines, (Lines{problem("splunk_topic", "not a text; ignored"),
                            problem("splunk_uploadURL", "not a text; ignored"),
                            problem("splunk_bagURL", "not a text; ignored"),
                            problem("splunk_allowInsecureCertificate", "not a boolean; ignored")}));
}

TEST_F(ConfigurationTest, AddressesThatAreIgnored) {
    const char* const kBlanks = "blanks or other characters that no link holds; ignored";
    const char* const kScheme = "no scheme; ignored";
    const char* const kUser = "a user or a password in it; ignored";
    const struct {
        const char* address;
        const char* reason;
    } kCases[] = {
        {"", kScheme},
        {"collector", kScheme},
        {"collector.example/2/kst", kScheme},
        {"://collector.example", kScheme},
        {"2https://collector.example", kScheme},
        {"https://collector example/", kBlanks},
        {"https://collector.example/ ", kBlanks},
        {" https://collector.example/", kScheme},
        {"https:", kBlanks},
        {"https://collector.example/%2", kBlanks},
        {"https://user:secret@collector.example/", kUser},
        {"https://user@collector.example", kUser},
        {"https://@collector.example?x", kUser},
        {"http://user:secret@collector.example/", kUser},
        {"ftp://user:sec ret@collector.example/", kUser},
    };
    configureAll();
    for (const auto& [address, reason] : kCases) {
        SCOPED_TRACE(address);
        for (const char* const key : {"splunk_uploadURL", "splunk_bagURL"}) {
            setDefault(key, address);
            const auto read = AnalyticsConfiguration::read(fake.resources, fake.defaults);
            EXPECT_EQ(read.splunkUploadURL, deliveredUpload);
            EXPECT_EQ(read.splunkBagURL, deliveredBag);
            read.report(fake.log);
            EXPECT_EQ(takeLines(), (Lines{problem(key, reason)}));
            fake.defaults.remove("com.zerva.keystrand.analytics", key);
        }
    }
}

TEST_F(ConfigurationTest, AddressesThatAreUsedAndInDoubt) {
    const char* const kPlain = "plain http, which anybody on the way can read and change; used";
    const char* const kHost = "no host: nothing can be sent there; used";
    const char* const kOther = "neither https nor http: nothing can be sent there; used";
    const struct {
        const char* address;
        const char* reason;
    } kCases[] = {
        {"http://collector.example/", kPlain},
        {"HTTP://collector.example", kPlain},
        {"https:///path", kHost},
        {"https://:443/", kHost},
        {"https:path", kHost},
        {"http://?query", kHost},
        {"file:///etc/hostname", kOther},
        {"httpss://collector.example", kOther},
        {"x:y", kOther},
        {"h2+s://collector.example", kOther},
    };
    for (const auto& [address, reason] : kCases) {
        SCOPED_TRACE(address);
        setDefault("splunk_uploadURL", address);
        const auto read = AnalyticsConfiguration::read(fake.resources, fake.defaults);
        EXPECT_EQ(read.splunkUploadURL, Link{address});
        read.report(fake.log);
        EXPECT_EQ(takeLines(), (Lines{problem("splunk_uploadURL", reason)}));
    }
    for (const char* const address : {"https://collector.example/a@b", "HTTPS://[::1]:8443/?x@y"}) {
        setDefault("splunk_uploadURL", address);
        const auto read = AnalyticsConfiguration::read(fake.resources, fake.defaults);
        EXPECT_EQ(read.splunkUploadURL, Link{address});
        EXPECT_EQ(read.problems, Lines());
    }
}

TEST_F(ConfigurationTest, KeysThatAreNoSettings) {
    configure("splunk_uploadUrl", "https://x.example");
    configure("splunk_topic", "t");
    setDefault("splunk_bag_URL", true);
    const auto made = TestLogger::logger(fake.host());
    EXPECT_EQ(takeLines(),
              (Lines{"warning: kstd: AnalyticsConfiguration: splunk_uploadUrl in the configuration "
                     "resource: no setting of this name; ignored.",
                     problem("splunk_bag_URL", "no setting of this name; ignored")}));
    logger().logEventNamed("event", nullptr);
    EXPECT_EQ(takeLines(), Lines()) << "once in a logger";
}

TEST_F(ConfigurationTest, SetTextsThatAreNoLinksReplaceNothing) {
    configureAll();
    setDefault("splunk_uploadURL", "no link");
    setDefault("splunk_bagURL", "");
    expect("delivered", deliveredUpload, deliveredBag, false);
}

TEST_F(ConfigurationTest, DeliveredValuesOfAnotherKindAreNone) {
    configure("splunk_topic", platform::ValueMap());
    configure("splunk_uploadURL", std::int64_t{1});
    configure("splunk_bagURL", "/relative");
    configure("splunk_allowInsecureCertificate", "YES");
    expect(std::nullopt, std::nullopt, std::nullopt, false);
}

TEST_F(ConfigurationTest, ReadOnceWhenTheLoggerIsMade) {
    configure("splunk_topic", "first");
    logger();
    configure("splunk_topic", "second");
    setDefault("splunk_topic", "third");
    EXPECT_EQ(TestLogger::logger(fake.host())->splunkTopicName(), "first");
}

TEST_F(ConfigurationTest, IntervalOfADevelopersMachine) {
    fake.diagnostics.enable("Keystrand");
    EXPECT_EQ(logger().fields.secondsBetweenUploads, 60);
    logger().logEventNamed("event", nullptr);
    EXPECT_EQ(dueDate(), kNow + 60);
}

TEST_F(ConfigurationTest, IntervalOfAnyOther) {
    fake.diagnostics.enable("Other");
    EXPECT_EQ(logger().fields.secondsBetweenUploads, 259200);
}

} // namespace
} // namespace kstd
