"""The main window as the scripts that drive it meet it: its title, where the
box and the buttons of a resolution are (from the build's layout table, see
xdriver) and the texts its result box shows."""
from xdriver import control_centre

TITLE = "Lunvexa"

SHARE_ADDRESS_BOX = control_centre("ShareAddressBox")
COPY_BUTTON = control_centre("CopyButton")
RESOLVE_BUTTON = control_centre("ResolveButton")

WORKING = "解析中，请稍后..."
FAILED = "解析失败"
READY = "初始化成功！"
