// The connection file: scrambled text of any kind decrypts to something the connection-string
// parser takes or refuses, and a parsed string survives being written and read again.
#include "ConnectionString.h"
#include "Scrambler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The file is read as local 8-bit text: GBK bytes from an old workstation included.
    for (const QString& text : {QString::fromLocal8Bit(bytes), QString::fromLatin1(bytes)}) {
        const QString plain = Scrambler::decrypt(text, QStringLiteral("karvel"));
        for (const QString& s : {plain, text}) {
            const ConnectionString cs = ConnectionString::parse(s);
            const ConnectionString back = ConnectionString::parse(cs.toString());
            if (back.toString() != cs.toString()) std::abort();
        }
    }
    Scrambler::firstUnkept(QString::fromUtf8(bytes));
    return 0;
}
