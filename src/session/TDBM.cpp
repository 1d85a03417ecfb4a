/*
 * Keeps the data module as a single registered instance and holds the primary connection together
 * with a reading connection that is opened lazily. Every change to the primary drops the reading
 * connection first, so the reading connection never outlives the connection string it came from.
 * session() copies the user fields into a value whose callbacks point back into this object. Each
 * scrambler call reads its key from the settings at the time of the call.
 */
#include "TDBM.h"

#include "AppPaths.h"
#include "Pinyin.h"
#include "Scrambler.h"

namespace {
TDBM* g_instance = nullptr;


// The scrambler key used to be built in; it is a setting now, with the same default so existing
// connection files still read.
QString scramblerKey()
{
    const auto ini = AppPaths::sysInfo();
    const QString key = ini->value(QStringLiteral("System/ScrambleKey")).toString();
    return key.isEmpty() ? QStringLiteral("WeXo") : key;
}
} // namespace

TDBM::TDBM(QObject* parent) : QObject(parent)
{
    g_instance = this;
}

TDBM::~TDBM()
{
    // The pointer is cleared only while it still names this object, so destroying an older
    // instance leaves a newer one registered.
    if (g_instance == this) g_instance = nullptr;
}

TDBM* TDBM::instance()
{
    return g_instance;
}

Database& TDBM::db() const
{
    if (!m_db) throw DbError(QStringLiteral("数据库尚未连接"));
    return *m_db;
}

Database& TDBM::reads() const
{
    Database& primary = db();
    const ConnectionString& cs = primary.connectionString();
    // A standby is used only for a cluster whose connection asks for standby reads.
    if (!cs.preferStandbyReads || !cs.isCluster()) return primary;
    if (!m_reads) {
        try {
            // A failure is not remembered: m_reads stays null and the next call tries again.
            m_reads = Database::open(cs, {}, Database::Target::PreferStandby);
        } catch (const DbError&) {
            // No server answers the reading connection just now: the statistics still run, on the
            // connection the clerk is working on.
            return primary;
        }
    }
    return *m_reads;
}

void TDBM::connect(const ConnectionString& cs)
{
    m_reads.reset();
    // The old connection is dropped before the open, so if open throws the module is left
    // unconnected.
    m_db.reset();
    m_db = Database::open(cs);
}

void TDBM::setDatabase(std::unique_ptr<Database> db)
{
    m_reads.reset();
    m_db = std::move(db);
}

std::unique_ptr<Database> TDBM::releaseDatabase()
{
    m_reads.reset();
    return std::move(m_db);
}

void TDBM::resetUser()
{
    // Only the SessionUser part is overwritten with defaults; both connections stay.
    static_cast<SessionUser&>(*this) = SessionUser{};
}

QString TDBM::Encrypt(const QString& src)
{
    return Scrambler::encrypt(src, scramblerKey());
}

QString TDBM::EncryptWhole(const QString& src)
{
    return Scrambler::encryptWhole(src, scramblerKey());
}

QString TDBM::Decrypt(const QString& src)
{
    return Scrambler::decrypt(src, scramblerKey());
}

QString TDBM::ChnToPY(const QString& value)
{
    return Pinyin::initials(value);
}

void TDBM::syslog(const QString& msg, const QString& readme)
{
    session().syslog(msg, readme);
}

Session TDBM::session()
{
    Session s;
    s.database = m_db.get();
    // These callbacks capture this, so the session must not outlive the module. ToDept changes
    // land in the module, not in the copy.
    s.reading = [this]() -> Database& { return reads(); };
    static_cast<SessionUser&>(s) = *this;
    s.currentDatabase = [this]() -> Database& { return db(); };
    s.rememberToDept = [this](const QString& branch) { ToDept = branch; };
    return s;
}

Session TDBM::current()
{
    // With no instance the session has neither a database nor a callback, so its db() throws
    // DbError.
    return instance() ? instance()->session() : Session();
}
