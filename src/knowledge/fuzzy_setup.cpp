/*
 * A modal dialog with two lists, shared keywords on the left and the words related to the current
 * one on the right. The event filter turns keys and double clicks into calls of KeywordListKey(),
 * which asks the user, changes the table through FuzzyRules, refills the lists and tells the other
 * windows. fillKeywords() ends by calling fillRelated(), so the right list follows the left.
 * Engine errors end in a message, not in an exception leaving the dialog.
 */
#include "fuzzy_setup.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/maintenance.h"
#include "widgets/entry_field.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
const QColor DarkGrey(0x80, 0x80, 0x80);

} // namespace

FuzzySetup::FuzzySetup(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    // Without a main database m_rules stays null, and the methods that use it test for that.
    // FuzzyRules keeps a reference, so the database must outlive the dialog.
    if (session.MainDatabase)
        m_rules = std::make_unique<FuzzyRules>(*session.MainDatabase);
    setObjectName(QStringLiteral("FuzzySetup"));
    setWindowTitle(QStringLiteral("Fuzzy Search Setup"));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, DarkGrey);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    auto *grid = new QGridLayout(this);
    const char *captions[] = {"Keyword Listing", "Related KeyWords"};
    for (int i = 0; i < 2; ++i) {
        m_labels[i] = new QLabel(QString::fromLatin1(captions[i]));
        m_labels[i]->setObjectName(QStringLiteral("Labels_%1").arg(i));
        m_lists[i] = new QListWidget;
        m_lists[i]->setObjectName(QStringLiteral("ListBox_%1").arg(i));
        applyFieldLook(m_lists[i], FieldMode::Grey);
        // Room for at least sixteen letters M across and ten lines of text, measured in the list's
        // own font.
        m_lists[i]->setMinimumSize(m_lists[i]->fontMetrics().horizontalAdvance(QString(16, QLatin1Char('M'))),
                                   m_lists[i]->fontMetrics().height() * 10);
        // Key presses go to the list itself but mouse events to its viewport, so each needs the
        // filter.
        m_lists[i]->installEventFilter(this);
        m_lists[i]->viewport()->installEventFilter(this); // a double click, on a line or not

        grid->addWidget(m_labels[i], 0, i);
        grid->addWidget(m_lists[i], 1, i);
    }
    m_hint = new QLabel(QStringLiteral("<Del> to remove, <Ins> to add new"));
    m_hint->setObjectName(QStringLiteral("Label1"));
    m_hint->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_hint, 2, 0, 1, 2);
    // Choosing a keyword, by a click or the arrow keys, shows its related keywords.
    connect(m_lists[0], &QListWidget::currentRowChanged, this, [this] { fillRelated(); });

    auto *bar = new QMenuBar(this);
    grid->setMenuBar(bar);
    m_exitAction = addExitMenu(bar, this, QStringLiteral("FileMenu"), [this] { close(); });
    installHelpKey(this);
}

FuzzySetup::~FuzzySetup() = default;

void FuzzySetup::showModal(Session &session)
{
    // With no main database the call does nothing and shows no message.
    if (!session.MainDatabase)
        return;
    showLoadedModal<FuzzySetup>(session, QApplication::activeWindow());
}

void FuzzySetup::load()
{
    adjustSize();
    CenterForm(this, false, m_session);
    fillKeywords();
}

// Goes by the current row, which need not be selected; empty when the list has none.
QString FuzzySetup::selectedKeyword() const
{
    const QListWidgetItem *item = m_lists[0]->currentItem();
    return item ? item->text() : QString();
}

// Reads the keywords again and makes `select` the current one. The name must match a line exactly;
// if it is empty or no longer listed, the first line becomes current.
void FuzzySetup::fillKeywords(const QString &select)
{
    if (!m_rules)
        return;
    QStringList words;
    try {
        words = m_rules->keywords();
    } catch (const EngineError &e) {
        // The lists are not cleared yet, so after a failed read they still show their former
        // lines.
        failed(e);
        return;
    }
    sortForReading(words);
    // Clearing the list and setting its row would each fire currentRowChanged and query the
    // related words. With the signal blocked, the explicit fillRelated() at the end does it once.
    const QSignalBlocker quiet(m_lists[0]);
    m_lists[0]->clear();
    m_lists[0]->addItems(words);
    const int at = select.isEmpty() ? -1 : words.indexOf(select);
    if (m_lists[0]->count() > 0)
        m_lists[0]->setCurrentRow(at >= 0 ? at : 0);
    fillRelated();
}

void FuzzySetup::fillRelated()
{
    // Cleared before anything can return, so no words of an earlier keyword stay beside a new or
    // missing one.
    m_lists[1]->clear();
    const QString keyword = selectedKeyword();
    if (keyword.isEmpty() || !m_rules)
        return;
    try {
        m_lists[1]->addItems(m_rules->related(keyword));
    } catch (const EngineError &e) {
        failed(e);
        return;
    }
    if (m_lists[1]->count() > 0)
        m_lists[1]->setCurrentRow(0);
}

// Called after a write has gone through, so that other windows can take up the new shared
// keywords.
void FuzzySetup::changed()
{
    m_session.windows().keywordsChanged(KeywordChange::Shared);
}

void FuzzySetup::failed(const EngineError &error)
{
    m_session.prompter().ok(QStringLiteral("THE KEYWORDS COULD NOT BE CHANGED: ") + describeFailure(error)
                                + QLatin1Char('.'),
                            Attention);
}

// `list` is 0 for the keywords and 1 for the related words. Each change is confirmed by the user
// first, and a cancelled input or a "no" to an addition returns with nothing written.
void FuzzySetup::KeywordListKey(int list, int key)
{
    Session &s = m_session;
    // Left goes to the keywords and Right to the related words whichever list has the focus. This
    // comes before the m_rules test, so it works without a database too.
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        m_lists[key == Qt::Key_Left ? 0 : 1]->setFocus();
        return;
    }
    if (!m_rules || (key != Qt::Key_Insert && key != Qt::Key_Delete))
        return;
    // True means stop. An empty word stops silently, while "all" first brings up "all CANNOT BE A
    // KEYWORD:" with the reason in capitals.
    auto refused = [&](const QString &word) {
        if (const std::optional<QString> why = FuzzyRules::refusal(word)) {
            if (!word.isEmpty())
                s.prompter().ok(QStringLiteral("%1 CANNOT BE A KEYWORD: %2.").arg(word, why->toUpper()), Attention);
            return true;
        }
        return false;
    };
    // Kept as a copy, because refilling the lists deletes the items it was read from, and the
    // catch below still needs it.
    const QString keyword = selectedKeyword();
    try {
        if (list == 0 && key == Qt::Key_Insert) {
            const std::optional<QString> word =
                s.prompter().input(QStringLiteral("Please enter new keyword"), QStringLiteral("Caselore"), {},
                                   fieldSizeLimit(QStringLiteral("search"), QStringLiteral("keyword")));
            if (!word || refused(*word))
                return;
            if (!s.prompter().yes(QStringLiteral("Add ") + *word + QStringLiteral(" to keywords"), Attention))
                return;
            // The result is not looked at: a keyword that is there already is not added twice, and
            // the lists are refreshed all the same.
            m_rules->addKeyword(*word);
            fillKeywords(*word);
            changed();
        } else if (list == 0) {
            // A row can be current without being selected, and Delete acts only on a selected one.
            // Testing the keyword first also makes sure there is a current item to ask.
            if (keyword.isEmpty() || !m_lists[0]->currentItem()->isSelected())
                return;
            if (!s.prompter().yes(QStringLiteral("Delete ") + keyword, Attention))
                return;
            m_rules->deleteKeyword(keyword);
            fillKeywords();
            changed();
        } else if (key == Qt::Key_Insert) {
            // Without a current keyword there is nothing to attach a word to.
            if (keyword.isEmpty())
                return;
            const std::optional<QString> word = s.prompter().input(
                QStringLiteral("Please enter new related search name for ") + keyword, QStringLiteral("Caselore"), {},
                fieldSizeLimit(QStringLiteral("search"), QStringLiteral("RelatedKeyWord")));
            if (!word || refused(*word))
                return;
            if (!s.prompter().yes(QStringLiteral("Attach ") + *word + QStringLiteral(" to ") + keyword + QStringLiteral("s"),
                                  Attention))
                return;
            m_rules->attach(keyword, *word);
            // The related word may be a new shared keyword now: the list shows it.
            fillKeywords(keyword);
            // fillKeywords() has left the first related word current; this moves to the one just
            // attached. If it is listed in other letter case, no line matches and the first stays
            // current.
            for (int i = 0; i < m_lists[1]->count(); ++i)
                if (m_lists[1]->item(i)->text() == *word)
                    m_lists[1]->setCurrentRow(i);
            changed();
        } else {
            const QListWidgetItem *item = m_lists[1]->currentItem();
            if (item && item->isSelected()) {
                const QString related = item->text();
                if (s.prompter().yes(QStringLiteral("Delete ") + related, Attention)) {
                    // Passed on exactly as listed, since detach() compares the related word letter
                    // for letter.
                    m_rules->detach(keyword, related);
                    changed();
                }
            }
            // Whatever the answer, both lists are read again.
            fillKeywords();
        }
    } catch (const EngineError &e) {
        failed(e);
        // Reads the table again, so that the lists show what is stored after the failure, and
        // returns to the same keyword if it is still there.
        fillKeywords(keyword);
    }
}

bool FuzzySetup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int i = 0; i < 2; ++i) {
            if (watched == m_lists[i]->viewport()) {
                // A double click acts as Insert in that list, even on the empty area below the
                // last line.
                KeywordListKey(i, Qt::Key_Insert);
                return true;
            }
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Anything other than the two lists gives -1, so a key press seen at a viewport is passed
        // on.
        const int list = watched == m_lists[0] ? 0 : watched == m_lists[1] ? 1 : -1;
        // Only the bare keys are taken; Shift+Delete, for example, goes on to the normal handling.
        if (list >= 0 && key->modifiers() == Qt::NoModifier
            && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Insert
                || key->key() == Qt::Key_Delete)) {
            KeywordListKey(list, key->key());
            // Consumed here, so that the list does not also act on the same key.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void registerFuzzySetupWindow(Session &session)
{
    // The window is created when it is asked for, not now. The session is held by reference and
    // must still exist at that time.
    session.windows().registerModalWindow(WindowId::FuzzySetup, [&session] { FuzzySetup::showModal(session); });
}

} // namespace caselore
