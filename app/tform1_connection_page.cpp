// The connection page: the port, speed and password, connecting and searching.

#include "app/tform1.h"

#include "app/designed_widgets.h"
#include "frontend/command_line.h"
#include "frontend/saved_settings.h"
#include "link/connection.h"
#include "port/system_ports.h"
#include "port/system_names.h"
#include "status/model_table.h"
#include "status/queries.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace app {

using designed::button;
using designed::comboBox;
using designed::label;
using designed::place;
using designed::setBoxText;

void TForm1::buildConnectionPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Подключение ФР"));
    QWidget *page = TabSheet3;

    // "СОМ" here is spelt with Cyrillic letters.
    Label42 = label(page, "Label42", QStringLiteral("СОМ порт"), 184, 96, 50, 13);
    QStringList ports;
    for (int n = 1; n <= 9; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    // The system's own ports join these once the device thread has listed them.
    ComboBox1 = comboBox<PortBox>(page, "ComboBox1", ports, port::defaultPortName, 144, 112, 140, 21);
    // A network port's name is wider than the box: its tooltip holds it whole.
    connect(ComboBox1, &QComboBox::editTextChanged, ComboBox1, &PortBox::showWholeNameWhereCut);
    connect(ComboBox1, &PortBox::listWanted, this, &TForm1::refreshPortList);
    Label43 = label(page, "Label43", QStringLiteral("Скорость"), 184, 144, 48, 13);
    ComboBox2 = comboBox(page, "ComboBox2", devlink::listedSpeeds(), QString::number(port::defaultSpeed), 144,
                         160, 140, 21);
    Label34 = label(page, "Label34", QStringLiteral("Пароль (00-30h)"), 168, 192, 80, 13);
    Edit33 = place(new QLineEdit(frontend::defaultPassword(), page), "Edit33", 144, 208, 140, 21);
    current_->password = Edit33->text();
    current_->device().setPassword(Edit33->text());
    connect(Edit33, &QLineEdit::textChanged, this, [this](const QString &text) {
        current_->password = text;
        current_->device().setPassword(text);
    });
    Label34->setBuddy(Edit33);
    Label42->setBuddy(ComboBox1);
    Label43->setBuddy(ComboBox2);
    Button4 = button(page, "Button4", QStringLiteral("&Подключить ФР"), 336, 112, 129, 25);
    Button12 = button(page, "Button12", QStringLiteral("Поис&к ФР"), 336, 160, 129, 25);
    // Beside "Подключить ФР": lets the port go for another program.
    DisconnectButton = button(page, "DisconnectButton", QStringLiteral("Отклю&чить ФР"), 472, 112, 110, 25);
    // Holds the last answer code for the commands; never shown.
    Label67 = label(page, "Label67", QStringLiteral("ошибка"), 40, 344, 38, 13);
    Label67->hide();

    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Button4);
    setTabOrder(Button4, DisconnectButton);
    setTabOrder(DisconnectButton, Button12);
    setTabOrder(Button12, Edit33);

    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(DisconnectButton, &QPushButton::clicked, this, &TForm1::disconnectClick);
    // Typing or choosing a port changes nothing in the status bar: it tells
    // of the port the registrar is connected to, and a name not yet used
    // would pass for it. The connect or search that uses the name shows it.

    buildRegistrarList();
    setTabOrder(Edit33, RegistrarList);
    setTabOrder(RegistrarList, FindAllButton);
    setTabOrder(FindAllButton, AddRegistrarButton);
    setTabOrder(AddRegistrarButton, RemoveRegistrarButton);
}

void TForm1::Button4Click()
{
    const QString portText = ComboBox1->currentText();
    const QString speedText = ComboBox2->currentText();
    const std::optional<qint32> checkedSpeed = devlink::speedFromText(speedText);
    // Two registrars of the list on one port would interleave their bytes.
    if (RegistrarSession *holder = otherHolder(portText)) {
        showError(QStringLiteral("Порт %1 уже открыт для ФР «%2» из списка: отключите его там.")
                      .arg(portText, holder->name.isEmpty() ? port::shownName(holder->port) : holder->name));
        return;
    }
    RegistrarSession *session = current_;
    start([=](devlink::DeviceLink &link) {
        devlink::connectDevice(link, portText, speedText, checkedSpeed,
                               [&link, session] { return learnState(link, session); });
    }, true);
    if (!checkedSpeed)
        showError(frontend::notASpeed(speedText));
}

void TForm1::disconnectClick()
{
    start([](devlink::DeviceLink &link) { devlink::disconnectDevice(link); }, false);
}

status::StateReading TForm1::learnState(devlink::DeviceLink &link, RegistrarSession *session)
{
    status::StateReading reading = status::Zapros_sostoyanie(link);
    if (reading.state) {
        const QString model = status::modelCaption(reading.state->model);
        const QString serial = reading.state->serial;
        // The list is the window's: told on its thread.
        QMetaObject::invokeMethod(session, [session, model, serial] {
            session->model = model;
            session->serial = serial;
            emit session->changed();
        }, Qt::QueuedConnection);
    }
    return reading;
}

void TForm1::Button12Click()
{
    QStringList speeds;
    for (int i = 0; i < ComboBox2->count(); ++i)
        speeds << ComboBox2->itemText(i);
    const QString typedPort = ComboBox1->currentText();
    const QString typedSpeed = ComboBox2->currentText();
    start([=](devlink::DeviceLink &link) {
        // The ports as the system has them now: an adapter plugged in since
        // the list was last opened is searched too; then a network port
        // typed in the box, which no list holds.
        const QList<port::PortChoice> choices = port::portChoices();
        link.display().showPorts(choices);
        devlink::searchDevice(link, devlink::portsToSearch(port::portNames(choices), typedPort),
                              speeds, [&link] { return status::Zapros_sostoyanie(link); }, typedSpeed);
    }, true);
}

void TForm1::refreshPortList()
{
    current_->device().listPorts([this](const QList<port::PortChoice> &ports) { ComboBox1->setPorts(ports); });
}

void TForm1::showTrying(const QString &port, const QString &speed)
{
    setBoxText(ComboBox1, port);
    setBoxText(ComboBox2, speed);
}

}  // namespace app
