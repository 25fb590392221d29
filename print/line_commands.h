#pragma once
// The four ways to put one line of receipt text on paper, each one request
// frame, sent in one write. The caller has had an ACK to its enquiry and
// receives the answer afterwards.

#include "link/device_link.h"

#include <QString>

namespace print {

// The line's characters as the Windows-1251 bytes a frame carries, one a
// character. What the device cannot print becomes "?": a character without
// a Windows-1251 form, and a control character, DEL among them. A raw
// control byte would be read as part of the protocol: 0x03 ends the frame
// early, 0x10 escapes the next, and 0x09 is the device's double-width
// prefix. (The paper's rule has made each TAB of the sample blanks before
// a line comes here: print/paper_lines.h.)
// A no-break space is the blank the memo shows: at 0xA0 the device's code
// page has a letter. (A saved sample keeps it as 0xA0.)
QByteArray printableBytes(QStringView line);

using devlink::kodirowka3;

// The frame of each form, with the command and marks of the link's device
// model and the password read now.
QByteArray plainLineFrame(devlink::DeviceLink &link, const QString &line);
QByteArray doubleLineFrame(devlink::DeviceLink &link, const QString &line);
QByteArray boldLineFrame(devlink::DeviceLink &link, const QString &line);
QByteArray fiscalSignLineFrame(devlink::DeviceLink &link, const QString &line);

// Each builds its line's frame and sends it.
// Plain: the converted characters.
void Print_srift_prostoj(devlink::DeviceLink &link, const QString &line);
// Double width: 0x09 before every character that is not a space.
void Print_srift_dwojnoj(devlink::DeviceLink &link, const QString &line);
// Bold: the field's parameter bytes, then the characters as for double.
void Print_srift_gyrny(devlink::DeviceLink &link, const QString &line);
// The fiscal-sign line: characters 8 to 11 of a line longer than 11 go out
// as the device's fiscal-memory sign (0x09 0xFC 0x09 0xF2).
void Print_kkm_s_fp(devlink::DeviceLink &link, const QString &line);

}  // namespace print
