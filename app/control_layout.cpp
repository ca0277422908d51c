/*
 * Holds the data behind the window's design: the update note's text and the table of the twelve
 * controls. Each row gives a control's kind, client rectangle, caption and flags, and DesignOf
 * looks it up by the control's enum value.
 */
#include "app/control_layout.h"

namespace lunvexa {

// Lines end in CR LF, the program's line break; the FLTK build turns them into LF for its widgets.
const char* const kUpdateNote =
    "在线更新说明：\r\n"
    "本程序可以通过百度网盘的分享地址更新自己。把新版程序上传到网盘并公开分享，"
    "然后把分享地址填入上面的地址栏，程序会自动读取文件的真实地址，在后台下载并完成更新。\r\n"
    "分享地址示例：http://pan.baidu.com/s/1mgFzLkG\r\n"
    "注意：地址末尾的“/”必须去掉；分享的文件必须是可执行文件（.exe）。\r\n"
    "建议把分享地址另外发布一份，例如写在博客里，方便用户随时找到最新版本。";

// Rows follow the Control enum's order, because DesignOf indexes by the enum's integer value, so
// reordering either breaks every lookup. Flags left out default to false. The status text and the
// progress bar share one rectangle, and several rows sit below the 309-pixel window height.
const std::array<ControlDesign, 12> kControlDesigns = {{
    {Control::RealAddressBox, ControlKind::EditBox, 12, 80, 360, 192, "", true, false, true, false},
    {Control::RealAddressLabel, ControlKind::Label, 12, 48, 80, 24, "真实下载地址"},
    {Control::CopyButton, ControlKind::Button, 188, 48, 80, 24, "复制", false, false, true},
    {Control::ResolveButton, ControlKind::Button, 289, 48, 80, 24, "解析地址", false, false, true},
    {Control::UpdateTimer, ControlKind::Timer, 408, 8, 26, 26, ""},
    {Control::UpdateNoteBox, ControlKind::EditBox, 24, 624, 368, 168, kUpdateNote, true, true, true,
     true},
    {Control::UpdateStatusText, ControlKind::TransLabel, 96, 592, 160, 16, ""},
    {Control::UpdateStatusLabel, ControlKind::Label, 32, 590, 56, 24, "更新状态"},
    {Control::UpdateProgressBar, ControlKind::ProcessBar, 96, 592, 160, 16, ""},
    {Control::ShareAddressLabel, ControlKind::Label, 12, 16, 72, 24, "百度网盘地址"},
    {Control::ShareAddressBox, ControlKind::EditBox, 89, 16, 283, 20, "", false, false, true,
     false},
    {Control::UpdateButton, ControlKind::Button, 288, 584, 80, 32, "更新", false, false, true},
}};

// No bounds check: c must be one of the twelve enum values.
const ControlDesign& DesignOf(Control c) { return kControlDesigns[ControlIndex(c)]; }

}  // namespace lunvexa
