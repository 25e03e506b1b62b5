#pragma once

#include "Calendar.h"
#include "Date.h"
#include "EquityInfo.h"
#include "PortfolioAsset.h"

#include <exception>
#include <memory>
#include <vector>

#include <QDate>
#include <QString>

class QComboBox;
class QWidget;

namespace quorvel {

class DayPicker;

// Helpers the editor sheets share: days between the model's dates and the date pickers, the equity list of a
// combo box, and the window-modal error sheet.
namespace EditorSupport {

QDate qDate(Date date, const Calendar& calendar);
// The start of the day in the calendar.
Date date(const QDate& day, const Calendar& calendar);

// A day picker (DayPicker): the locale's short form with the whole year, a calendar pop-up, the recordable
// years, and a typed day read whole when the entry ends, refused with an alert when it names no day it takes.
DayPicker* makeDatePicker();

// Fills the box with one item per equity ("XYZ · Name"); the item's index is the equity's index.
void fillEquityComboBox(QComboBox* comboBox, const std::vector<std::shared_ptr<EquityInfo>>& equities);
// Adds an item showing the asset's attributed title (the code part heavier than the name); its text is the
// title's plain text.
void addAssetItem(QComboBox* comboBox, const PortfolioAsset& asset);
// Makes the box draw the attributed titles of its items, in its list and on its face (once per box).
void showAttributedTitles(QComboBox* comboBox);

// Shows the error's message (and its recovery suggestion, where it has one) as an alert on the window of
// `parent` (Alert: it takes the keyboard, one at a time per window); the caller stays open.
void presentError(QWidget* parent, std::exception_ptr error);
void presentError(QWidget* parent, const QString& message, const QString& informativeText = QString());

} // namespace EditorSupport

} // namespace quorvel
