// The report expression parser: any text parses or reports an error, never crashes.
#include "ReportExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    ReportExpression::parse(text, &error);
    ReportExpression::compileText(text);
    return 0;
}
