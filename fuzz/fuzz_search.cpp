// The search-condition builder: whatever is typed, the SQL text holds only the chosen column and
// placeholders; the typed text travels as a bound value.
#include "Dialect.h"
#include "SearchCondition.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // Both bytes are read as signed, so field and op span -128..127 and negative indexes reach the
    // builder.
    const int field = int(int8_t(data[0]));
    const int op = int(int8_t(data[1]));
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    SearchSpec spec;
    spec.fields = SearchSpec::itemsAsColumns({QStringLiteral("发货方"), QStringLiteral("运单号")});
    for (LikeForm form : {LikeForm::Contains, LikeForm::Prefix}) {
        spec.likeForm = form;
        for (auto kind : {Dialect::Kind::SQLite, Dialect::Kind::PostgreSQL, Dialect::Kind::SqlServer}) {
            const auto d = Dialect::create(kind);
            const SqlPart p = SearchCondition::build(spec, field, op, value, *d);
            // Empty SQL means the builder refused, which is allowed only for an out-of-range
            // field; with two columns, that is anything but 0 or 1.
            if (p.sql.isEmpty()) {
                if (field >= 0 && field < spec.fields.size()) std::abort();
                continue;
            }
            // A built condition must carry the typed text as exactly one bound value behind
            // exactly one placeholder.
            if (p.params.size() != 1 || p.sql.count(u'?') != 1) std::abort();
            const QString column = spec.fields.at(field).column;
            if (!p.sql.startsWith(column)) std::abort();
            QString rest = p.sql.mid(column.size());
            // After the column, a quote may appear only inside the ESCAPE clause, so a quote
            // copied from the typed text into the SQL fails the run.
            if (rest.contains(u'\'') && !rest.contains(QStringLiteral("ESCAPE '\\'"))) std::abort();
        }
    }
    return 0;
}
