// The Linux host firewall: reading firewalld's and ufw's rules, ufw as far as
// it can be checked without the administrator, and the check and fix against
// a real ufw and a real firewalld, each in a network namespace of its own
// (firewalld on a system bus of its own) with its configuration copied to a
// folder of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

#include "avahi_world.h"
#include "firewall.h"
#include "firewall_host_rules.h"
#include "run_task.h"

namespace omvia::app {
namespace {

using test_support::runTask;

// The usual Linux range for ephemeral ports, and the one ephemeralPorts() falls back to in the
// MediaPortRange test below.
constexpr PortRange kMedia{32768, 60999};

TEST(HostFirewallRules, FirewalldZoneListing) {
  struct Case {
    const char* target;
    const char* ports;
    bool allows;
  };
  // Both needs have to be met in full: 47800-47820 over TCP and the media range over UDP.
  // Adjoining pieces add up, so 47800-47810 with 47811-47820 covers all 21 signaling ports, while
  // 47800-47819 fails for want of 47820. An ACCEPT target needs no listed ports; with a REJECT
  // target the listed ports still count.
  const Case cases[] = {
      {"default", "", false},
      {"default", "47800-47820/tcp", false},
      {"default", "47800-47820/tcp 32768-60999/udp", true},
      {"default", "47800-47810/tcp 47811-47820/tcp 1024-65535/udp", true},  // pieces together
      {"default", "47800-47819/tcp 32768-60999/udp", false},               // one port short
      {"default", "47800-47820/udp 32768-60999/tcp", false},               // wrong protocols
      {"ACCEPT", "", true},
      {"%%REJECT%%", "47800-47820/tcp 32768-60999/udp", true},
      {"DROP", "22/tcp", false},
  };
  for (const Case& c : cases) {
    // Both values go in with one arg() call, which replaces the place markers in a single pass.
    // The percent signs of %%REJECT%% are therefore not searched for markers again.
    const QString listing = QStringLiteral(
                                "public (active)\n  target: %1\n  icmp-block-inversion: no\n  interfaces: eth0\n"
                                "  services: dhcpv6-client ssh\n  ports: %2\n  protocols: \n")
                                .arg(c.target, c.ports);
    EXPECT_EQ(firewalldZoneAllows(listing, kSignalingPorts, kMedia), c.allows) << c.target << " / " << c.ports;
  }
}

TEST(HostFirewallRules, UfwFiles) {
  const QString ours =
      "### tuple ### allow tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 in\n"
      "-A ufw-user-input -p tcp --dport 47800:47820 -j ACCEPT\n"
      "### tuple ### allow udp 32768:60999 0.0.0.0/0 any 0.0.0.0/0 in\n";
  struct Case {
    QString rules;
    bool allows;
  };
  // The tuple lines carry the verdict, and the iptables line inside ours must not disturb it. A
  // rule for "any any" meets both protocols at once, whereas TCP alone, deny rules and rules for
  // outgoing traffic do not open anything. The last case mixes a single port with a range,
  // 47800,47801:47820, and has a trailing comment field; it still covers the signaling ports.
  const Case cases[] = {
      {"", false},
      {ours, true},
      {"### tuple ### allow any any 0.0.0.0/0 any 0.0.0.0/0 in\n", true},
      {"### tuple ### allow tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 in\n", false},
      {"### tuple ### deny tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 in\n"
       "### tuple ### deny udp 1:65535 0.0.0.0/0 any 0.0.0.0/0 in\n",
       false},
      {"### tuple ### allow tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 out\n"
       "### tuple ### allow udp 1:65535 0.0.0.0/0 any 0.0.0.0/0 out\n",
       false},
      {"### tuple ### allow tcp 47800,47801:47820 0.0.0.0/0 any 0.0.0.0/0 in comment=6f6d76\n"
       "### tuple ### allow udp 1024:65535 0.0.0.0/0 any 0.0.0.0/0 in\n",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(ufwRulesAllow(c.rules, kSignalingPorts, kMedia), c.allows) << c.rules.toStdString();

  EXPECT_TRUE(ufwEnabled("# comment\nENABLED=yes\nLOGLEVEL=low\n"));
  EXPECT_FALSE(ufwEnabled("ENABLED=no\n"));
  EXPECT_FALSE(ufwEnabled(""));
  EXPECT_TRUE(ufwAcceptsByDefault("DEFAULT_INPUT_POLICY=\"ACCEPT\"\n"));
  // The accepting output policy in the same text must not be taken for the input policy.
  EXPECT_FALSE(ufwAcceptsByDefault("DEFAULT_INPUT_POLICY=\"DROP\"\nDEFAULT_OUTPUT_POLICY=\"ACCEPT\"\n"));
}

// Tab and space both separate the two numbers. Text without numbers and a reversed pair such as "5
// 2" both fall back to 32768-60999.
TEST(HostFirewallRules, MediaPortRange) {
  EXPECT_EQ(ephemeralPorts("32768\t60999\n").first, 32768);
  EXPECT_EQ(ephemeralPorts("10000 20000").last, 20000);
  EXPECT_EQ(ephemeralPorts("garbage").first, 32768);
  EXPECT_EQ(ephemeralPorts("5 2").last, 60999);
}

// ufw's configuration under a folder of the test's own; no firewall-cmd on PATH.
class UfwHost : public ::testing::Test {
 protected:
  // PATH is narrowed to the empty bin_ folder, so no tool of the machine is found through it. The
  // port range is deliberately not the usual one: 40000-50000 can turn up in a result only if the
  // given file was read.
  void SetUp() override {
    ASSERT_TRUE(QDir(etc_.path()).mkpath("ufw") && QDir(etc_.path()).mkpath("default"));
    savedPath_ = qgetenv("PATH");
    qputenv("PATH", bin_.path().toUtf8());
    options_.etcRoot = etc_.path();
    options_.portRangeFile = etc_.filePath("port_range");
    write("port_range", "40000\t50000\n");
  }
  void TearDown() override { qputenv("PATH", savedPath_); }
  // Names are relative to etc_, and their folders must exist already, hence the mkpath calls in
  // SetUp. Opening for writing truncates, so each case replaces the text of the one before.
  void write(const QString& name, const QByteArray& text) {
    QFile file(etc_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir etc_;
  QTemporaryDir bin_;
  QByteArray savedPath_;
  FirewallOptions options_;
};

TEST_F(UfwHost, CheckFollowsTheRulesOrNamesTheRuleToAdd) {
  struct Case {
    const char* conf;
    const char* defaults;
    const char* rules;  // null: not readable
    bool blocked;
    bool manual;
  };
  // A disabled ufw or an accepting input policy blocks nothing, whatever the rules say. With DROP
  // the rules decide, and the allowing case names 40000:50000 to match port_range. When the rules
  // cannot be read the answer is "not blocked", but a manual rule is offered.
  const Case cases[] = {
      {"ENABLED=no\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", "", false, false},
      {"ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"ACCEPT\"\n", "", false, false},
      {"ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", "", true, false},
      {"ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n",
       "### tuple ### allow tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 in\n"
       "### tuple ### allow udp 40000:50000 0.0.0.0/0 any 0.0.0.0/0 in\n",
       false, false},
      {"ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", nullptr, false, true},
  };
  for (const Case& c : cases) {
    write("ufw/ufw.conf", c.conf);
    write("default/ufw", c.defaults);
    // Without this the rules of an earlier case would stay behind, and the null case, which writes
    // none, would find them.
    QFile::remove(etc_.filePath("ufw/user.rules"));
    if (c.rules) write("ufw/user.rules", c.rules);
    Firewall firewall(options_);
    EXPECT_EQ(runTask(firewall.blocksPhones()), c.blocked) << c.conf << c.defaults;
    EXPECT_EQ(firewall.manualRule().has_value(), c.manual);
    if (c.manual) {
      // The UDP part comes from port_range, 40000 and 50000, written with the colon that ufw uses
      // for ranges.
      EXPECT_EQ(*firewall.manualRule(), "sudo ufw allow 47800:47820/tcp && sudo ufw allow 40000:50000/udp");
    }
  }
}

// A real ufw, enabled in a network namespace of the test's own, whose
// configuration is a copy of the machine's in the test's folder. The fix
// enters that namespace instead of asking for the administrator.
class UfwInNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    if (QStandardPaths::findExecutable("ufw", {"/usr/sbin", "/sbin"}).isEmpty() || !QDir("/etc/ufw").exists()) {
      GTEST_SKIP() << "ufw is not installed";
    }
    const QString etc = etc_.path();
    ASSERT_TRUE(QDir(etc).mkpath("default"));
    ASSERT_EQ(QProcess::execute("cp", {"-a", "/etc/ufw", etc + "/ufw"}), 0);
    ASSERT_EQ(QProcess::execute("cp", {"/etc/default/ufw", etc + "/default/ufw"}), 0);
    // Merged, so that an error from mount or ufw ends up in the text shown when "ready" never
    // comes.
    holder_.setProcessChannelMode(QProcess::MergedChannels);
    // Inside the script $0 is the folder passed after it. The bind mounts lie in a mount namespace
    // of their own, so ufw writes to the copies while the machine's /etc/ufw stays as it is. With
    // set -e a failing step ends the shell before "ready" is printed. The final sleep keeps the
    // namespaces alive for the test, for ten minutes at most.
    holder_.start("unshare", {"--net", "--mount", "--fork", "--kill-child", "sh", "-c",
                              "set -e; mount --bind \"$0/ufw\" /etc/ufw; mount --bind \"$0/default/ufw\" /etc/default/ufw; "
                              "ip link set lo up; ufw --force enable >/dev/null; echo ready; exec sleep 600",
                              etc});
    QByteArray said;
    // The output is gathered in said because "ready" may arrive split over two reads. The wait
    // also ends when the process stops, so a failed setup does not use up the 30 seconds; the next
    // assertion tells the two outcomes apart.
    ASSERT_TRUE(test_support::spinUntil(
        [&] { return (said += holder_.readAll()).contains("ready") || holder_.state() == QProcess::NotRunning; },
        30000));
    ASSERT_TRUE(said.contains("ready")) << said.toStdString();
    // The check reads the copied files from outside the namespace, and the fix changes the same
    // files from inside through the bind mounts, so the check sees what the fix did.
    options_.etcRoot = etc;
    options_.elevate = {"nsenter", "-t", QString::number(test_support::namespacePid(holder_)), "-m", "-n", "--"};
  }
  void TearDown() override { test_support::stopUnshared(holder_); }

  QTemporaryDir etc_;
  QProcess holder_;
  FirewallOptions options_;
};

TEST_F(UfwInNamespace, BlockedUntilTheFixAddsBothRules) {
  Firewall firewall(options_);
  EXPECT_TRUE(runTask(firewall.blocksPhones(), 30000));
  EXPECT_FALSE(firewall.manualRule().has_value());
  EXPECT_TRUE(runTask(firewall.allowPhones(), 60000));
  EXPECT_FALSE(runTask(firewall.blocksPhones(), 30000));
  // Looks at the stored rules as well as at the check's answer. Only the TCP rule is compared word
  // for word, since this fixture does not set the media range itself.
  QFile rules(etc_.filePath("ufw/user.rules"));
  ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
  EXPECT_TRUE(rules.readAll().contains("### tuple ### allow tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 in"));
}

// firewalld with its own system bus and network namespace; its permanent
// configuration is a copy of the machine's in a folder of the test's own.
class FirewalldHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    const QString firewalld = QStandardPaths::findExecutable("firewalld", {"/usr/sbin", "/usr/bin"});
    if (firewalld.isEmpty() || QStandardPaths::findExecutable("firewall-cmd").isEmpty() ||
        !QDir("/etc/firewalld").exists()) {
      GTEST_SKIP() << "firewalld is not installed";
    }
    const QString dir = dir_.path();
    QFile conf(dir + "/bus.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // Any user may own any name and exchange every kind of message here, so that firewalld can
    // claim its name on this bus without the machine's policy files.
    conf.write(QStringLiteral(
                   "<busconfig><type>system</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                   "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
                   "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>"
                   "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>"
                   "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/></policy></busconfig>")
                   .arg(dir)
                   .toUtf8());
    // Closing flushes the text to disk before the bus daemon reads it.
    conf.close();
    bus_.start(QStringLiteral(OMVIA_DBUS_DAEMON), {"--config-file=" + dir + "/bus.conf", "--nofork"});
    ASSERT_TRUE(bus_.waitForStarted(5000));
    savedBus_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Set before firewalld and firewall-cmd are started, because both inherit it and so meet on
    // this bus instead of the machine's. The bus is a socket in the file system, which
    // firewall-cmd reaches although it runs outside the daemon's network namespace.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir + "/bus").toUtf8());
    ASSERT_EQ(QProcess::execute("cp", {"-a", "/etc/firewalld", dir + "/etc-firewalld"}), 0);
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // Here $0 is the firewalld program and $1 the copied configuration. The fresh tmpfs on /run
    // hides the runtime files of the machine, and --nofork keeps the daemon in the process that
    // unshare started.
    daemon_.start("unshare", {"--net", "--mount", "--fork", "--kill-child", "sh", "-c",
                              "set -e; ip link set lo up; mount -t tmpfs tmpfs /run; "
                              "mount --bind \"$1\" /etc/firewalld; exec \"$0\" --nofork --nopid",
                              firewalld, dir + "/etc-firewalld"});
    ASSERT_TRUE(daemon_.waitForStarted(5000));
    // Running once firewall-cmd says so; each question waits for its answer.
    QElapsedTimer clock;
    clock.start();
    // The daemon being started does not mean that it answers yet. The loop gives up after 30
    // seconds, or at once when the daemon has ended, and shows its output in both cases.
    while (QProcess::execute("firewall-cmd", {"--state"}) != 0) {
      ASSERT_LT(clock.elapsed(), 30000) << daemon_.readAll().toStdString();
      ASSERT_EQ(daemon_.state(), QProcess::Running) << daemon_.readAll().toStdString();
      QThread::msleep(100);
    }
    options_.elevate = {};  // the tests run as root
    options_.etcRoot = dir;  // no ufw there
  }
  void TearDown() override {
    test_support::stopUnshared(daemon_);
    bus_.kill();
    bus_.waitForFinished(5000);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus_);
  }

  QTemporaryDir dir_;
  QProcess bus_;
  QProcess daemon_;
  QByteArray savedBus_;
  FirewallOptions options_;
};

TEST_F(FirewalldHost, BlockedUntilTheFixOpensBothRangesForGood) {
  Firewall firewall(options_);
  EXPECT_TRUE(runTask(firewall.blocksPhones(), 30000));

  // Declined at the prompt: not fixed, and the user learns what to add.
  FirewallOptions declined = options_;
  // The command false ends with a failure without running what follows it, just as a refused
  // prompt would.
  declined.elevate = {"false"};
  Firewall refused(declined);
  EXPECT_FALSE(runTask(refused.allowPhones(), 30000));
  ASSERT_TRUE(refused.manualRule().has_value());
  // Compared only up to the UDP range, which this test does not fix.
  EXPECT_TRUE(refused.manualRule()->startsWith("sudo firewall-cmd --add-port=47800-47820/tcp --add-port="));
  // The refused attempt must have left the firewall as it was; otherwise the successful fix below
  // would prove nothing.
  EXPECT_TRUE(runTask(firewall.blocksPhones(), 30000));

  EXPECT_TRUE(runTask(firewall.allowPhones(), 60000));
  EXPECT_FALSE(runTask(firewall.blocksPhones(), 30000));
  QProcess permanent;
  // Asks for the stored configuration and not the running one, which shows that the ports would
  // still be open after a reload.
  permanent.start("firewall-cmd", {"--permanent", "--list-ports"});
  ASSERT_TRUE(permanent.waitForFinished(30000));
  const QString ports = QString::fromUtf8(permanent.readAllStandardOutput());
  EXPECT_TRUE(ports.contains("47800-47820/tcp")) << ports.toStdString();
  EXPECT_TRUE(ports.contains("/udp")) << ports.toStdString();
}

}  // namespace
}  // namespace omvia::app
