// A small stand-in for the desktop's screen saver and login manager on a private bus, for
// the tests of the window layer's inhibitors: it hands out screen-saver cookies and idle and
// sleep locks (the write end of a pipe, whose other end tells when the holder closed it),
// and answers org.zun.Test.State with what is still held:
// "screensaver=N idle=N sleep=N" (holders that left the bus or closed the lock not counted).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Lock {
  QString what;
  int read_end;
};

class Desktop final : public QDBusVirtualObject {
 public:
  explicit Desktop(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~Desktop() override {
    for (const Lock& lock : locks_) close(lock.read_end);
  }

  QString introspect(const QString& /*path*/) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (message.interface() == "org.freedesktop.ScreenSaver" && member == "Inhibit" && arguments.size() == 2) {
      const quint32 cookie = next_cookie_++;
      cookies_[cookie] = message.service();
      connection.send(message.createReply(QVariant::fromValue(cookie)));
      return true;
    }
    if (message.interface() == "org.freedesktop.ScreenSaver" && member == "UnInhibit" && arguments.size() == 1) {
      cookies_.erase(arguments[0].toUInt());
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() == "org.freedesktop.login1.Manager" && member == "Inhibit" && arguments.size() == 4) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      locks_.push_back(Lock{arguments[0].toString(), ends[0]});
      connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
      close(ends[1]);
      return true;
    }
    if (message.interface() == "org.zun.Test" && member == "State") {
      connection.send(message.createReply(State()));
      return true;
    }
    return false;
  }

 private:
  QString State() {
    int screensaver = 0;
    for (const auto& [cookie, holder] : cookies_) {
      if (bus_.interface()->isServiceRegistered(holder).value()) ++screensaver;
    }
    std::map<QString, int> held;
    for (const Lock& lock : locks_) {
      pollfd watch{lock.read_end, POLLIN, 0};
      // The holder closed its end (or ended) when the pipe reads as hung up.
      if (poll(&watch, 1, 0) == 0 || (watch.revents & (POLLHUP | POLLIN)) == 0) ++held[lock.what];
    }
    return QString("screensaver=%1 idle=%2 sleep=%3").arg(screensaver).arg(held["idle"]).arg(held["sleep"]);
  }

  QDBusConnection bus_;
  quint32 next_cookie_ = 1;
  std::map<quint32, QString> cookies_;
  std::vector<Lock> locks_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 2;
  Desktop desktop(bus);
  if (!bus.registerVirtualObject("/org/freedesktop", &desktop, QDBusConnection::SubPath)) return 2;
  if (!bus.registerService("org.freedesktop.ScreenSaver") || !bus.registerService("org.freedesktop.login1")) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
