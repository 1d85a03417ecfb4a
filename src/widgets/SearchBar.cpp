/*
 * Builds the search bar's row of widgets and maps its buttons and the value box's Enter to
 * signals. condition() hands the chooser indices and the value text to SearchCondition::build. The
 * layout order is labels and choosers, value box, search, optional refresh, back, then a stretch.
 * insertButton and addTrailing place extra widgets relative to the back button and the stretch.
 */
#include "SearchBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SearchBar::SearchBar(const SearchSpec& spec, QWidget* parent) : SearchBar(spec, Captions(), parent) {}

SearchBar::SearchBar(const SearchSpec& spec, const Captions& captions, QWidget* parent) : QWidget(parent), m_spec(spec)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 4, 4, 4);

    auto* fieldLabel = new QLabel(captions.fieldLabel, this);
    m_field = new QComboBox(this);
    m_field->setEditable(false);
    // Items follow spec.fields in order, so the chooser index handed to SearchCondition::build
    // lines up with that list.
    for (const SearchField& f : spec.fields)
        m_field->addItem(f.item);
    m_field->setMinimumContentsLength(8);
    fieldLabel->setBuddy(m_field);

    auto* opLabel = new QLabel(captions.operatorLabel, this);
    m_operator = new QComboBox(this);
    m_operator->setEditable(false);
    m_operator->addItems(SearchCondition::operatorItems());
    opLabel->setBuddy(m_operator);

    m_value = new QLineEdit(this);
    m_value->setAccessibleName(QStringLiteral("值"));
    m_value->setMinimumWidth(160);

    m_search = new QPushButton(captions.search, this);
    m_back = new QPushButton(captions.back, this);

    m_layout->addWidget(fieldLabel);
    m_layout->addWidget(m_field);
    m_layout->addWidget(opLabel);
    m_layout->addWidget(m_operator);
    m_layout->addWidget(m_value);
    m_layout->addWidget(m_search);
    if (!captions.refresh.isEmpty()) {
        m_refresh = new QPushButton(captions.refresh, this);
        m_layout->addWidget(m_refresh);
        connect(m_refresh, &QPushButton::clicked, this, &SearchBar::refreshRequested);
    }
    m_layout->addWidget(m_back);
    m_layout->addStretch(1);

    // With no fields the chooser has no selection, so its index is -1.
    m_field->setCurrentIndex(spec.fields.isEmpty() ? -1 : 0);
    m_operator->setCurrentIndex(0);

    connect(m_search, &QPushButton::clicked, this, &SearchBar::searchRequested);
    connect(m_back, &QPushButton::clicked, this, &SearchBar::backRequested);
    connect(m_value, &QLineEdit::returnPressed, this, [this] {
        // A handler set by setEnterHandler takes precedence. Without one, Enter searches only if
        // the spec's enterSearches is set, and otherwise does nothing.
        if (m_enter) m_enter();
        else if (m_spec.enterSearches) emit searchRequested();
    });
}

SqlPart SearchBar::condition(Database& db) const
{
    return SearchCondition::build(m_spec, m_field->currentIndex(), m_operator->currentIndex(), m_value->text(), db);
}

QString SearchBar::currentOperator() const
{
    return SearchCondition::operatorSql(m_operator->currentIndex());
}

void SearchBar::insertButton(QPushButton* button)
{
    button->setParent(this);
    m_layout->insertWidget(m_layout->indexOf(m_back), button);
}

void SearchBar::addTrailing(QWidget* widget)
{
    widget->setParent(this);
    // count() - 1 is the stretch's slot, so the widget lands after the last button but before the
    // stretch.
    m_layout->insertWidget(m_layout->count() - 1, widget);
}
