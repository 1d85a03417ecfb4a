// The .fr3 reader: any bytes give a template or an error, and what it writes reads back.
#include "FrxTemplate.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const auto t = Frx::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!t) return 0;
    const QByteArray written = Frx::write(*t);
    QString again;
    if (!Frx::parse(written, &again)) std::abort(); // what we write we must read
    return 0;
}
