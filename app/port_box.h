#pragma once
// The port box: an editable list of COM1 to COM9 and the serial ports the
// system has. Opening the list asks for a fresh one first, so an adapter
// plugged in a moment ago is there; each item tells where it leads and what
// it is in its tooltip. A COM item with no device behind it is greyed and
// says "нет устройства", and can still be chosen or typed.

#include "port/system_ports.h"

#include <QComboBox>

namespace app {

class PortBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortBox(QWidget *parent = nullptr);

    // Replaces the list. The box's text stays as it was, and no change
    // event is raised: the program's own update is no choice of the user's.
    // A list that was asked for when the user opened it is shown now.
    void setPorts(const QList<port::PortChoice> &ports);

    // Asks for a fresh list (listWanted) and opens it when setPorts brings
    // it; with nobody to ask, opens the list as it is.
    void showPopup() override;

    // The tooltip of an item with no device behind it.
    static QString absentNote();

public slots:
    // The tooltip holds the text whole while the box is too narrow for it.
    void showWholeNameWhereCut();

signals:
    void listWanted();

private:
    bool awaitingList_ = false;
};

}  // namespace app
