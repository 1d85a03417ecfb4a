// SysInfo.ini: any file reads without crashing, and a value set reads back after writing.
#include "IniFile.h"

#include <QFile>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path carries the process id, so parallel fuzzing processes never share a file; it is
    // static, so it is built once per process.
    static const QString path = QStringLiteral("/tmp/karvel-fuzz-ini-%1.ini").arg(getpid());
    {
        // The file sits in its own scope so it is closed and flushed before IniFile opens it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        IniFile ini(path);
        for (const char* key : {"DB/DBPort", "DB/ServerIP", "Login/DefUserList", "Login/DefUser", "Order/ToDept"})
            ini.value(QString::fromLatin1(key));
        ini.setValue(QStringLiteral("Login/DefUser"), QStringLiteral("张三"));
        ini.sync();
    }
    // A fresh reader must see the value the first one synced.
    IniFile again(path);
    if (again.value(QStringLiteral("Login/DefUser")).toString() != QStringLiteral("张三")) std::abort();
    return 0;
}
