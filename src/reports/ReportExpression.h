#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class ReportDataset;

// Expressions inside [...] of a memo's text: fields (Order."运单号" or <Order."运单号">), numbers,
// 'strings', + - * /, comparisons, IIF, system variables and the aggregates SUM/MIN/MAX/AVG/COUNT.
struct ExprNode
{
    enum Kind { Const, Field, Var, Neg, Not, Binary, Call, Aggregate };
    Kind kind = Const;
    QVariant value;
    QString name;  // dataset, variable, function or aggregate name
    QString name2; // field name; aggregate: data band name
    QString op;
    int flags = 0; // aggregate flags (2 = running total)
    int aggId = -1;
    QList<std::shared_ptr<ExprNode>> args;

    // Field lookups resolved once per dataset object.
    mutable const ReportDataset* ds = nullptr;
    mutable int column = -1;
    mutable const void* boundTo = nullptr;
};
using ExprPtr = std::shared_ptr<ExprNode>;

// What evaluation asks its surroundings for.
class ExprContext
{
public:
    virtual ~ExprContext() = default;
    // Current value of a field; sets *ok false when the dataset or field is unknown.
    virtual QVariant field(const ExprNode& node, bool* ok) = 0;
    virtual QVariant variable(const QString& name, bool* ok) = 0;
    virtual QVariant aggregate(const ExprNode& node) = 0;
};

// A memo's text split into literal parts and expressions.
struct CompiledText
{
    struct Segment
    {
        QString literal;
        ExprPtr expr;     // null for a literal
        QString source;   // the expression as written
        QChar formatKind; // inline format: 'n', 'd', 'b' or null
        QString format;
        bool broken = false; // could not be parsed: printed as [?source]
    };
    QList<Segment> segments;
    bool hasExpressions = false;
};

namespace ReportExpression {
// Parses an expression; null with *error set when it cannot.
ExprPtr parse(const QString& text, QString* error);
CompiledText compileText(const QString& text);
// Evaluates; *ok false when something in it is unknown.
QVariant evaluate(const ExprNode& node, ExprContext& ctx, bool* ok);
// Visits every aggregate node (to register them before a run).
void forEachAggregate(const CompiledText& text, const std::function<void(ExprNode&)>& fn);
void forEachAggregate(const ExprPtr& node, const std::function<void(ExprNode&)>& fn);
bool usesVariable(const CompiledText& text, const QString& name);

// Number view of a value (numbers stored as text count too); *ok false when it is not one.
double toNumber(const QVariant& v, bool* ok = nullptr);
// Truth of a condition's value (numbers, "True"/"False", non-empty text).
bool toBool(const QVariant& v);
// Display formats: kind "fkNumeric"/"fkDateTime"/"fkBoolean"/"fkText" with its FormatStr.
QString format(const QVariant& v, const QString& kind, const QString& formatStr);
QString plainText(const QVariant& v);
// An amount in the capitals of Chinese cheques and invoices: 1234.56 -> 壹仟贰佰叁拾肆元伍角陆分.
QString chineseMoney(double value);
} // namespace ReportExpression
