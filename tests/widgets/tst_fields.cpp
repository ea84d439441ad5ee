// Grey entry fields are read-only to every input; white ones take it.

#include "widgets/entry_field.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using namespace caselore;

namespace {

// One field of either kind, shown and active, with its text and its edit surface.
struct Field {
    // Hides the two field kinds behind the same std::function members, so each test body is
    // written once and run for both. The lambdas keep a raw pointer to the field that `widget`
    // owns, so they must not be called after `widget` is gone.
    explicit Field(bool memo)
    {
        if (memo) {
            auto *m = new MemoField;
            widget.reset(m);
            // A scroll area gets its mouse, context menu and drop events on the viewport, so those
            // go to `surface`; key events still go to `widget`.
            surface = m->viewport();
            setMode = [m](FieldMode mode) { m->setMode(mode); };
            text = [m] { return m->text(); };
            setText = [m](const QString &t) { m->setText(t); };
            selectAll = [m] { m->selectAll(); };
        } else {
            auto *e = new EntryField;
            widget.reset(e);
            surface = e;
            setMode = [e](FieldMode mode) { e->setMode(mode); };
            text = [e] { return e->text(); };
            setText = [e](const QString &t) { e->setText(t); };
            selectAll = [e] { e->selectAll(); };
        }
        widget->resize(300, 80);
        widget->show();
        widget->activateWindow();
        // Focus takes effect only in an active window, so the wait comes before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(widget.get()));
        widget->setFocus();
    }
    std::unique_ptr<QWidget> widget;
    QWidget *surface = nullptr;
    std::function<void(FieldMode)> setMode;
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
    std::function<void()> selectAll;
};

// Opens the field's context menu as a right click does and hands it to `act`.
template <typename F>
void withContextMenu(QWidget *surface, F act)
{
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
    // This relies on the handler showing its menu without blocking: a menu run with exec() would
    // hold sendEvent() until it closed, and `act` would never get it.
    QApplication::sendEvent(surface, &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    act(*menu);
    menu->close();
    // Waits until the popup is gone, so that a later call cannot pick up this menu as its own.
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

// Qt may append the shortcut after a tab, so only the part before it is compared: "Cu&t\tCtrl+X"
// matches "Cu&t". The ampersand belongs to the caption. Returns null when no action matches.
QAction *actionNamed(QMenu &menu, const QString &caption)
{
    for (QAction *a : menu.actions())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == caption)
            return a;
    return nullptr;
}

// Plays a whole drag by hand: enter, move, drop. Returns whether the enter event was accepted, but
// sends the other two either way, so callers check the text as well. The events only point to
// `data`, which has to outlive all three.
bool drop(QWidget *surface, const QString &text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &dropped);
    return enter.isAccepted();
}

} // namespace

class FieldsTest : public QObject {
    Q_OBJECT

private slots:
    void greyRefusesEveryEditAndStillCopies_data();
    void greyRefusesEveryEditAndStillCopies();
    void whiteTakesPasteAndDrops_data();
    void whiteTakesPasteAndDrops();
};

// QtTest runs the function with the `_data` suffix first and then the test once per row; `memo`
// picks the kind that Field builds.
void FieldsTest::greyRefusesEveryEditAndStillCopies_data()
{
    QTest::addColumn<bool>("memo");
    QTest::newRow("EntryField") << false;
    QTest::newRow("MemoField") << true;
}

void FieldsTest::greyRefusesEveryEditAndStillCopies()
{
    QFETCH(bool, memo);
    Field f(memo);
    const QString shown = QStringLiteral("Printer jams on page two");
    f.setText(shown);
    f.setMode(FieldMode::Grey);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    // The context menu: no action that changes the text, Copy works.
    f.selectAll();
    withContextMenu(f.surface, [&](QMenu &menu) {
        for (const QString &caption : {QStringLiteral("Cu&t"), QStringLiteral("&Paste"), QStringLiteral("Delete"),
                                       QStringLiteral("&Undo"), QStringLiteral("&Redo")}) {
            QAction *a = actionNamed(menu, caption);
            // A missing action is as good as a disabled one, since field kinds may offer different
            // menus.
            QVERIFY2(!a || !a->isEnabled(), qPrintable(caption));
            if (a)
                a->trigger(); // even a disabled action triggered by hand changes nothing
        }
        QAction *copy = actionNamed(menu, QStringLiteral("&Copy"));
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
    });
    QCOMPARE(f.text(), shown);
    QCOMPARE(QApplication::clipboard()->text(), shown);

    // Keyboard paste and cut.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // The clipboard was reset to "pasted" because Copy had left the field's own text there:
    // pasting that over a full selection would change nothing and go unseen. The selection also
    // gives Ctrl+X something to remove.
    f.selectAll();
    QTest::keyClick(f.widget.get(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f.widget.get(), Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(f.widget.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(f.text(), shown);

    // Drag and drop.
    QVERIFY(!drop(f.surface, QStringLiteral("dropped")));
    QCOMPARE(f.text(), shown);

    // Middle-click paste, where the platform has a selection clipboard.
    if (QApplication::clipboard()->supportsSelection()) {
        // The selection clipboard is separate from the ordinary one, so it needs its own text
        // before the middle click.
        QApplication::clipboard()->setText(QStringLiteral("selected"), QClipboard::Selection);
        QTest::mouseClick(f.surface, Qt::MiddleButton, {}, QPoint(10, 10));
        QCOMPARE(f.text(), shown);
    }
}

void FieldsTest::whiteTakesPasteAndDrops_data()
{
    greyRefusesEveryEditAndStillCopies_data();
}

void FieldsTest::whiteTakesPasteAndDrops()
{
    QFETCH(bool, memo);
    Field f(memo);
    f.setText(QStringLiteral("old"));
    f.setMode(FieldMode::Grey);
    f.setMode(FieldMode::White); // back from grey: editable again
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    f.selectAll();
    // With "old" fully selected the paste replaces it, so the result is exactly "pasted" and not a
    // mix of both.
    QTest::keyClick(f.widget.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.text(), QStringLiteral("pasted"));
    // Pasting leaves no selection, and Cut is enabled only when there is one.
    f.selectAll();
    withContextMenu(f.surface, [&](QMenu &menu) {
        QAction *cut = actionNamed(menu, QStringLiteral("Cu&t"));
        QVERIFY(cut && cut->isEnabled());
        cut->trigger();
    });
    QCOMPARE(f.text(), QString());
    // The cut has emptied the field, so the drop position cannot affect the expected text.
    QVERIFY(drop(f.surface, QStringLiteral("dropped")));
    QCOMPARE(f.text(), QStringLiteral("dropped"));
}

// Supplies main() with a QApplication, which widgets and the clipboard need. The moc include
// follows because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(FieldsTest)
#include "tst_fields.moc"
