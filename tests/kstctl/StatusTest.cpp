// What `kstctl status` shows before, during and after the daemon's run, and when something is
// wrong.

#include "base/Concat.h"
#include "base/FileDescriptor.h"
#include "base/UnixAddress.h"
#include "platform/formats/PropertyListCodec.h"
#include "tests/kstctl/KstctlFixture.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>

namespace kstctl {
namespace {

namespace fs = std::filesystem;

using platform::Null;
using platform::Value;

class StatusTest : public KstctlFixture {
  protected:
    [[nodiscard]] std::string socketPath() const { return real("/run/kstd/events.sock"); }

    void write(const std::string& path, const std::string& content) const {
        fs::create_directories(fs::path(real(path)).parent_path());
        std::ofstream(real(path), std::ios::binary) << content;
        fs::permissions(real(path), fs::perms::owner_read | fs::perms::owner_write);
    }
};

TEST_F(StatusTest, MachineWithoutTheDaemon) {
    fs::remove_all(root.path() / "run");
    fs::remove_all(root.path() / "etc");
    fs::remove_all(root.path() / "var");
    expectFailure({"status"}, 3,
                  base::concat("there is no event socket at ", socketPath(),
                               "; the daemon is not installed, or its socket was not started"));
    const Value status = json({"status"}, 3);
    EXPECT_EQ(at(status, "daemon.eventSocket.isPresent"), Value(false));
    EXPECT_EQ(at(status, "daemon.isRunning"), Value(false));
    EXPECT_EQ(at(status, "daemon.lastStart"), Value(Null()));
    EXPECT_EQ(at(status, "daemon.lastStartUnknown"),
              Value("no daemon runs, and nobody keeps when one did"));
    EXPECT_EQ(at(status, "stateFile.isPresent"), Value(false));
    EXPECT_EQ(at(status, "alarms.registered"), Value(platform::ValueList()));
    EXPECT_EQ(at(status, "managedSettings.restrictedModeAllowed"), Value(true));
    EXPECT_EQ(at(status, "database.isPresent"), Value(false));
    EXPECT_EQ(at(status, "upload.isConfigured"), Value(false));
    EXPECT_TRUE(files().empty());
}

TEST_F(StatusTest, BeforeDuringAndAfterARun) {
    startKernel({"--quiet", "--clock", "1700000000"});
    putSettings("restricted-mode-allowed = no\n");
    configure({.uploadURL = "https://collector.example/2/kst", .bagURL = "https://x.example/bag"});
    EXPECT_EQ(at(json({"status"}, 3), "managedSettings.restrictedModeAllowed"), Value(false));

    const auto before = std::chrono::system_clock::now();
    launch();
    publishPolicyEvent();
    kernel("publish timer-restarted alarm=9000000000 version=3 start=1700000000 locked=1");
    kernel("publish save-analytics");
    kernel("wait acks=3");
    const Value status = json({"status"});
    const std::pair<std::string, Value> kExpected[] = {
        {"daemon.eventSocket.path", socketPath()},
        {"daemon.eventSocket.isPresent", true},
        {"daemon.eventSocket.owner", std::int64_t{::geteuid()}},
        {"daemon.eventSocket.mode", "0600"},
        {"daemon.eventSocket.isOpen", true},
        {"daemon.isRunning", true},
        {"daemon.pid", std::int64_t{daemon->pid()}},
        {"daemon.source", "process"},
        {"stateFile.path", real(system_tests::kStateFile)},
        {"stateFile.isPresent", true},
        {"stateFile.size", std::int64_t{13}},
        {"stateFile.version", std::int64_t{3}},
        {"stateFile.standardModeStartTimestamp", std::int64_t{1700000000}},
        {"stateFile.standardModeStartTimestampText", "2023-11-14T22:13:20Z"},
        {"stateFile.lockedInRestrictedMode", std::int64_t{1}},
        {"analyticsFile.path", real(system_tests::kAnalyticsFile)},
        {"analyticsFile.isPresent", true},
        {"analyticsFile.size", std::int64_t{32}},
        {"analyticsFile.layout", "keystrand-sim"},
        {"analyticsFile.periodStart", std::int64_t{1700000000}},
        {"analyticsFile.restrictedInPeriod", std::int64_t{0}},
        {"analyticsFile.totalRestricted", std::int64_t{0}},
        {"analyticsFile.restrictedSince", std::int64_t{0}},
        {"alarms.path", real("/var/lib/kstd/alarms")},
        {"alarms.registered.0.stream", "com.zerva.alarm"},
        {"alarms.registered.0.name", "com.zerva.kstd.alarm"},
        {"alarms.registered.0.date", std::int64_t{9'000'000'000'000'000'000}},
        {"alarms.registered.0.dateText", "2255-03-14T16:00:00Z"},
        {"alarms.registered.0.isDue", false},
        {"managedSettings.path", real("/etc/kstd/managed-settings.conf")},
        {"managedSettings.isPresent", true},
        {"managedSettings.restrictedModeAllowed", false},
        {"database.path", real(system_tests::kDatabaseFile)},
        {"database.isPresent", true},
        {"database.events", std::int64_t{1}},
        {"database.isUploadDue", false},
        {"upload.isConfigured", true},
        {"upload.uploadURL", "https://collector.example/2/kst"},
        {"upload.bagURL", "https://x.example/bag"},
        {"upload.topic", "kst"},
        {"upload.allowInsecureCertificate", false},
        {"upload.httpsSocket.path", real("/run/kstd/https.sock")},
        {"upload.httpsSocket.isPresent", false},
        {"upload.httpsSocket.isOpen", false},
        {"upload.httpsSocket.isOpenText", "nobody starts the HTTPS client"},
        {"upload.last", Null()},
        {"upload.lastUnknown", "only the journal keeps it, and this daemon does not write to one"},
    };
    std::vector<std::string> paths = {
        "daemon",          "daemon.eventSocket", "daemon.lastStart",
        "stateFile",       "analyticsFile",      "analyticsFile.periodStartText",
        "alarms",          "alarms.registered",  "alarms.registered.0",
        "managedSettings", "database",           "database.uploadDate",
        "upload",          "upload.httpsSocket"};
    for (const auto& [path, value] : kExpected) {
        EXPECT_EQ(at(status, path), value) << path;
        paths.push_back(path);
    }
    auto found = pathsIn(status);
    std::sort(paths.begin(), paths.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, paths);
    EXPECT_EQ(*at(status, "database.uploadDate").as<std::string>(),
              OtherConnection(database()).property("upload_date"));

    // The start is known to a hundredth of a second, and shown to the second.
    const auto seconds = [](std::chrono::system_clock::time_point time) {
        return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    };
    const auto started =
        std::stoll(OtherConnection(database())
                       .one("select strftime('%s', '" +
                            *at(status, "daemon.lastStart").as<std::string>() + "')"));
    EXPECT_GE(started, seconds(before) - 1);
    EXPECT_LE(started, seconds(std::chrono::system_clock::now()) + 1);

    EXPECT_EQ(kstctl({"status"}).status, 0);
    daemon->signal(SIGTERM);
    daemon->awaitEnd();
    expectFailure({"status"}, 3,
                  base::concat("nobody keeps the event socket ", socketPath(), " open"));
    const Value after = json({"status"}, 3);
    EXPECT_EQ(at(after, "daemon.isRunning"), Value(false));
    EXPECT_EQ(at(after, "daemon.eventSocket.isOpen"), Value(false));
    EXPECT_EQ(at(after, "stateFile.version"), Value(std::int64_t{3}));
    EXPECT_EQ(at(after, "database.events"), Value(std::int64_t{1}));
    EXPECT_EQ(at(after, "alarms.registered.0.isDue"), Value(false));
}

TEST_F(StatusTest, DaemonThatIsLaunchedOnDemand) {
    startKernel();
    const auto supervisor = startSupervisor(50, false);
    const Value idle = json({"status"});
    EXPECT_EQ(at(idle, "daemon.eventSocket.isOpen"), Value(true));
    EXPECT_EQ(at(idle, "daemon.isRunning"), Value(false));
    EXPECT_EQ(at(idle, "daemon.lastStart"), Value(Null()));
    // Looking does not launch it.
    EXPECT_EQ(supervisor->count("started"), 0U);
}

TEST_F(StatusTest, SocketOfTheHTTPSClient) {
    const std::string path = real("/run/kstd/https.sock");
    const auto shown = [this] {
        return at(json({"status"}, 3), "upload.httpsSocket");
    };
    std::ofstream(path).close();
    EXPECT_EQ(at(shown(), "isPresent"), Value(true));
    EXPECT_EQ(at(shown(), "isOpen"), Value(false));
    fs::remove(path);
    base::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto address = base::UnixAddress::of(path).value();
    ASSERT_EQ(::bind(socket.get(), address.get(), address.size()), 0);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(at(shown(), "isOpen"), Value(false));
    ASSERT_EQ(::listen(socket.get(), 1), 0);
    const Value open = shown();
    EXPECT_EQ(at(open, "isOpen"), Value(true));
    EXPECT_EQ(at(open, "owner"), Value(std::int64_t{::geteuid()}));
    EXPECT_EQ(at(open, "mode"), Value("0600"));
    // Nobody has come.
    EXPECT_EQ(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC), -1);
    EXPECT_EQ(errno, EAGAIN);
    socket.reset();
    EXPECT_EQ(at(shown(), "isPresent"), Value(true));
    EXPECT_EQ(at(shown(), "isOpen"), Value(false));
}

TEST_F(StatusTest, AlarmThatIsDue) {
    write("/var/lib/kstd/alarms/com.zerva.alarm/com.zerva.kstd.alarm", "00000000000000000001\n");
    write("/var/lib/kstd/alarms/com.zerva.alarm/cancelled", "none                \n");
    write("/var/lib/kstd/alarms/stray", "x");
    const auto supervisor = startSupervisor(1000, false);
    const Value status = json({"status"});
    EXPECT_EQ(at(status, "alarms.registered.0.date"), Value(std::int64_t{1}));
    EXPECT_EQ(at(status, "alarms.registered.0.isDue"), Value(true));
    EXPECT_EQ(at(status, "alarms.registered.1"), Value("there is no 1"));
}

TEST_F(StatusTest, UploadSettingsThatAreNotInOrder) {
    const auto supervisor = startSupervisor(1000, false);
    const auto expectProblem = [this](const std::string& key, const std::string& address,
                                      const std::string& problem, const Value& uploadURL) {
        SCOPED_TRACE(address);
        write("/etc/kstd/com.zerva.keystrand.analytics.plist",
              "<plist><dict><key>" + key + "</key><string>" + address + "</string></dict></plist>");
        const Value status = json({"status"}, 6);
        EXPECT_EQ(at(status, "upload.uploadURL"), uploadURL);
        EXPECT_EQ(at(status, "upload.problems.0"),
                  Value("kstd: AnalyticsConfiguration: " + key +
                        " in the user defaults: " + problem + "."));
        EXPECT_EQ(kstctl({"status"}).status, 6);
    };
    expectProblem("splunk_uploadURL", "collector.example", "no scheme; ignored", Null());
    expectProblem("splunk_uploadURL", "https://user:secret@collector.example",
                  "a user or a password in it; ignored", Null());
    expectProblem("splunk_uploadUrl", "https://collector.example",
                  "no setting of this name; ignored", Null());
    expectProblem("splunk_uploadURL", "http://collector.example",
                  "plain http, which anybody on the way can read and change; used",
                  "http://collector.example");
}

struct Wrong {
    std::string path;
    std::string content;
    /// The line on standard error; FILE stands for the file.
    std::string line;
    /// A path of the status and what is there.
    std::string where;
    Value value;
};

TEST_F(StatusTest, FilesThatAreNotWhatTheyMustBe) {
    const auto supervisor = startSupervisor(1000, false);
    const std::string settings = "kstd: ManagedSettings: FILE: ";
    const std::string alarm = "/var/lib/kstd/alarms/com.zerva.alarm/com.zerva.kstd.alarm";
    const Wrong kWrong[] = {
        {system_tests::kStateFile, std::string(12, '\1'), "FILE: shorter than 13 bytes",
         "stateFile.isPresent", true},
        {system_tests::kAnalyticsFile, std::string(31, '\1'), "FILE: shorter than 32 bytes",
         "analyticsFile.isPresent", true},
        {"/etc/kstd/managed-settings.conf", "restricted-mode-allowed = perhaps\n", "",
         "managedSettings.restrictedModeAllowed", true},
        {"/etc/kstd/com.zerva.keystrand.analytics.plist", "nonsense",
         "kstd: UserDefaults: FILE: not a property list; ignored.", "upload.isConfigured", false},
        {"/usr/share/keystrand/KSTDAnalyticsLogging.plist", "nonsense",
         "kstd: ConfigurationResource: FILE: not a property list; ignored.", "upload.isConfigured",
         false},
        {alarm, "tomorrow", "kstd: AlarmStore: unreadable alarm, taken as due: FILE.",
         "alarms.registered.0.isDue", true},
        {system_tests::kDatabaseFile, std::string(100, 'x'), "FILE: file is not a database (26)",
         "database.events", Null()},
    };
    for (const Wrong& wrong : kWrong) {
        SCOPED_TRACE(wrong.path);
        write(wrong.path, wrong.content);
        const Ran ran = kstctl({"status"});
        EXPECT_EQ(ran.status, 5);
        std::string line = wrong.line;
        if (const std::size_t place = line.find("FILE"); place != std::string::npos) {
            line.replace(place, 4, real(wrong.path));
        }
        EXPECT_NE(ran.err.find(line), std::string::npos) << ran.err;
        EXPECT_EQ(at(json({"status"}, 5), wrong.where), wrong.value);
        fs::remove(real(wrong.path));
    }
    EXPECT_EQ(kstctl({"status"}).status, 0);
    // Of a longer file the daemon takes the beginning; a link it does not follow.
    write(system_tests::kStateFile, std::string(1024 * 1024 + 1, '\1'));
    EXPECT_EQ(at(json({"status"}), "stateFile.isPresent"), Value(true));
    fs::rename(real(system_tests::kStateFile), real("/var/root/elsewhere"));
    fs::create_symlink("elsewhere", real(system_tests::kStateFile));
    expectFailure({"status"}, 1,
                  real(system_tests::kStateFile) + ": Too many levels of symbolic links");
    fs::remove(real(system_tests::kStateFile));
    // What is there and is no file at all.
    fs::create_directory(real(system_tests::kStateFile));
    expectFailure({"status"}, 5, real(system_tests::kStateFile) + ": not a regular file");
}

TEST_F(StatusTest, UploadDateThatIsNone) {
    startKernel();
    launch();
    publishEvent();
    OtherConnection(database())
        .run("update Properties set value = 'soon' where key = 'upload_date'");
    const Value status = json({"status"}, 5);
    EXPECT_EQ(at(status, "database.uploadDate"), Value("soon"));
    EXPECT_EQ(at(status, "database.isUploadDueUnknown"),
              Value("the stored upload date is no date"));
    OtherConnection(database()).run("delete from Properties where key = 'upload_date'");
    EXPECT_EQ(at(json({"status"}), "database.uploadDate"), Value(Null()));
    OtherConnection(database())
        .run("insert into Properties values ('upload_date', '2001-01-01T00:00:00Z')");
    EXPECT_EQ(at(json({"status"}), "database.isUploadDue"), Value(true));
}

TEST_F(StatusTest, SocketThatIsNone) {
    std::ofstream(socketPath()) << "x";
    expectFailure({"status"}, 5, socketPath() + " is no event socket");
    EXPECT_EQ(at(json({"status"}, 5), "daemon.eventSocket.isOpen"), Value(Null()));
}

TEST_F(StatusTest, UserWhoMayNotRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become somebody else";
    }
    startKernel();
    launch();
    publishEvent();
    putSettings("restricted-mode-allowed = no\n");
    for (const char* const closed : {"/var/root", "/var/lib/kstd"}) {
        fs::permissions(real(closed), fs::perms::owner_all);
    }
    const RunOptions nobody{.user = 65534};
    expectFailure({"status"}, 4, socketPath() + ": Permission denied", nobody);
    fs::permissions(root.path(), fs::perms(0755));
    const Ran ran = kstctl({"status", "--json"}, nobody);
    EXPECT_EQ(ran.status, 4);
    for (const char* const part :
         {"\"isOpen\":null", "\"isRunning\":null", "\"restrictedModeAllowed\":null",
          "\"registered\":null", "\"events\":null", "\"isPresent\":null"}) {
        EXPECT_NE(ran.out.find(part), std::string::npos) << part << " in " << ran.out;
    }
    for (const Arguments& arguments :
         {Arguments{"events", "list"}, Arguments{"events", "show", "1"},
          Arguments{"events", "export"}, Arguments{"upload", "--dry-run"}}) {
        expectFailure(arguments, 4, database() + ": Permission denied", nobody);
    }
    expectFailure({"send", "settings"}, 4, socketPath() + ": Permission denied", nobody);
    expectFailure({"sim", "status"}, 4, real("/run/keystrand/control.sock") + ": Permission denied",
                  nobody);
    expectFailure({"decode", "--file", real(system_tests::kStateFile)}, 4,
                  real(system_tests::kStateFile) + ": Permission denied", nobody);
}

} // namespace
} // namespace kstctl
