// The desktop's inhibitors on QtDBus (inhibitors.h).
#include "inhibitors.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <array>
#include <optional>

namespace zun::ui::detail {
namespace {

// freedesktop.org screen saver and login manager interfaces.
constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";
constexpr char kLoginService[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kLoginInterface[] = "org.freedesktop.login1.Manager";
// A desktop that does not answer within this is taken as absent.
constexpr int kCallTimeoutMs = 3000;

bool SocketExists(const QString& path) {
  return QFileInfo::exists(path);
}

// Falls back to the file name of the running executable when there is no application object or it
// has no name: a link that resolves to /usr/bin/viewer gives "viewer".
QString ProgramName() {
  const QString name = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationName() : QString();
  return name.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', -1) : name;
}

// Keeps what is needed to undo each held inhibition: a cookie to send back for the screen saver,
// an open descriptor for an idle or sleep lock. Take fills these fields only after a good reply,
// so a failed attempt leaves nothing held and a later Hold tries again.
class DBusInhibitors final : public Inhibitors {
 public:
  // Only the cookie needs a call here; the descriptors are let go when locks_ is destroyed.
  ~DBusInhibitors() override {
    if (cookie_) Release(Inhibition::kScreenSaver);
  }

  // Acts only on a real change, so asking twice for kIdle takes one lock. This check is also what
  // lets Release read cookie_ without testing it.
  bool Hold(Inhibition what, bool on) override {
    if (Held(what) == on) return true;
    return on ? Take(what) : Release(what);
  }

 private:
  bool Held(Inhibition what) const {
    return what == Inhibition::kScreenSaver ? cookie_.has_value() : locks_[Index(what)].isValid();
  }
  // Only for the two login manager locks: kScreenSaver would land in the slot of kSleep, so
  // callers sort it out first.
  static std::size_t Index(Inhibition what) { return what == Inhibition::kIdle ? 0 : 1; }

  bool Take(Inhibition what) {
    if (QCoreApplication::instance() == nullptr) return false;
    if (what == Inhibition::kScreenSaver) {
      if (!SessionBusMayExist()) return false;
      QDBusConnection bus = QDBusConnection::sessionBus();
      if (!bus.isConnected()) return false;
      QDBusMessage call =
          QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "Inhibit");
      call << ProgramName() << QStringLiteral("A program shows a picture");
      // Blocks the calling thread until the reply or the timeout. An error or a timeout comes back
      // as a message of another type and fails the test below.
      const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
      cookie_ = reply.arguments().front().toUInt();
      return true;
    }
    if (!SystemBusMayExist()) return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginInterface, "Inhibit");
    call << QString::fromLatin1(what == Inhibition::kIdle ? "idle" : "sleep") << ProgramName()
         << QString::fromLatin1(what == Inhibition::kIdle ? "A program shows a picture" : "A program refuses to sleep")
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    // An argument that is not a descriptor casts to an invalid one, which the next line turns
    // away.
    const auto lock = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    if (!lock.isValid()) return false;
    // The stored copy shares the descriptor and keeps it open after the reply is gone; the lock
    // lasts as long as that.
    locks_[Index(what)] = lock;
    return true;
  }

  bool Release(Inhibition what) {
    if (what != Inhibition::kScreenSaver) {
      // The lock is the descriptor: closing it lets go.
      locks_[Index(what)] = QDBusUnixFileDescriptor();
      return true;
    }
    // The cookie is forgotten before the call, so the inhibition counts as released whatever the
    // bus answers.
    const quint32 cookie = *cookie_;
    cookie_.reset();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "UnInhibit");
    call << cookie;
    bus.call(call, QDBus::Block, kCallTimeoutMs);
    return true;
  }

  // Empty means not held; a cookie of 0 still counts as held.
  std::optional<quint32> cookie_;
  std::array<QDBusUnixFileDescriptor, 2> locks_;
};

}  // namespace

std::unique_ptr<Inhibitors> MakeDBusInhibitors() {
  return std::make_unique<DBusInhibitors>();
}

bool SessionBusMayExist() {
  // A variable that is set but empty counts as unset, and the socket is looked for instead.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && SocketExists(runtime + QStringLiteral("/bus"));
}

bool SystemBusMayExist() {
  return !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") ||
         SocketExists(QStringLiteral("/run/dbus/system_bus_socket")) ||
         SocketExists(QStringLiteral("/var/run/dbus/system_bus_socket"));
}

}  // namespace zun::ui::detail
