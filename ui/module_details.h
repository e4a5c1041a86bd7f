// What a module's header says, in the words the window shows it in: the rows' tooltips, the
// details dialog and the player window's status line all read it from here.
#pragma once

#include <QList>
#include <QString>

#include "lookup/module_header.h"

namespace morvanel {

// One field of a module's header: its name and its value, both ready to show as plain text.
struct ModuleDetail {
    QString name;
    QString value;

    bool operator==(const ModuleDetail&) const = default;
};

// The fields a header gives, in file order, each with a Chinese name; a failed header gives the
// fields read before the part that failed, then "问题" with what is wrong.
//
//   CWS 10, 1,234 bytes, 270 x 184 px, 24 fps, 96 frames, ActionScript 3 ->
//     格式 "CWS（zlib 压缩）", 版本 "10", 大小 "1.2 kB（解压后 1,234 字节）", 舞台 "270 × 184
//     像素", 帧率 "24 帧/秒", 帧数 "96", 脚本 "ActionScript 3"
//   FWS 10 declaring 600 bytes -> 大小 "600 字节"
//   "CWS\x0a" and nothing more -> 问题 "模块不完整"
//   "<html>..." -> 问题 "不是 Flash 模块"
QList<ModuleDetail> moduleDetails(const ModuleHeaderResult& result);

// The fields as lines of "名称：值", for a dialog or a tooltip (escape it there: the texts are
// plain).
QString moduleDetailsText(const ModuleHeaderResult& result);

// The fields on one line, for a status line: "CWS（zlib 压缩） · 版本 10 · 270 × 184 像素 · …".
QString moduleDetailsLine(const ModuleHeaderResult& result);

// A number of the header as a person reads it, with at most two decimals and none trailing:
// 270 -> "270", 12.5 -> "12.5", 23.976 -> "23.98".
QString headerNumber(double value);

// What is wrong with a header, in Chinese: "不是 Flash 模块", "模块不完整", "模块已损坏"…
QString moduleHeaderProblem(ModuleHeaderError error);

}  // namespace morvanel
