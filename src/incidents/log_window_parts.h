#pragma once

// Texts and small helpers the Logging System's source files share.

#include "incidents/incident_rules.h"

#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace caselore::logwindow {

inline const QString Attention = QStringLiteral("ATTENTION!");
inline const QString ChooseCategory = QStringLiteral("You Must Choose A Category");
inline const QString ChooseMajorCategory = QStringLiteral("You Must Choose A Major Category");
inline const QString EnterSubCategory = QStringLiteral("Please Enter Sub-Category Description");
inline const QString LogOrDelete = QStringLiteral("You must log or delete current category");
inline const QString NotDuringPreview = QStringLiteral("Add/Delete functions not available during preview");
inline const QString ItemGone = QStringLiteral("THE ITEM CHOSEN IS NO LONGER IN THIS LOCATION'S INVENTORY.");
inline const QString NoItem = QStringLiteral("(none)");
inline const QString EmptyPhone = QStringLiteral("(   )    -          ");
// A phone is shown and stored with blanks where the pattern has its "^" separators, as
// the empty phone is; a number stored with the marks shows (and is saved) without them.
inline QString phoneAsShown(QString phone)
{
    return phone.replace(QLatin1Char('^'), QLatin1Char(' '));
}
// One line of the address box with its frame; notes get three.
inline constexpr int AddressHeight = 34;

inline void setTabStop(QWidget *w, bool on)
{
    w->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

inline bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace caselore::logwindow
