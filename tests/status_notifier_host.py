"""An X server, and a stand-in for a desktop's tray on the session bus: a StatusNotifierWatcher
with a registered host, and a notification server, that record what an item
publishes. Reads the item back as a real host would: its tooltip, status and
icon over org.kde.StatusNotifierItem, its menu's labels over
com.canonical.dbusmenu. Needs Debian's python3-dbus-next."""
import asyncio
import os
import subprocess

from dbus_next import BusType, PropertyAccess, Variant
from dbus_next.aio import MessageBus
from dbus_next.service import ServiceInterface, dbus_property, method, signal


class Xvfb:
    """An X server on the first free display, stopped by its pid."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class Watcher(ServiceInterface):
    def __init__(self):
        super().__init__("org.kde.StatusNotifierWatcher")
        self.items = []
        self.registered = asyncio.Event()

    @method()
    def RegisterStatusNotifierItem(self, service: "s"):  # noqa: F821
        self.items.append(service)
        self.registered.set()
        self.StatusNotifierItemRegistered(service)

    @method()
    def RegisterStatusNotifierHost(self, service: "s"):  # noqa: F821
        pass

    @dbus_property(access=PropertyAccess.READ)
    def RegisteredStatusNotifierItems(self) -> "as":  # noqa: F722
        return self.items

    @dbus_property(access=PropertyAccess.READ)
    def IsStatusNotifierHostRegistered(self) -> "b":  # noqa: F821
        return True

    @dbus_property(access=PropertyAccess.READ)
    def ProtocolVersion(self) -> "i":  # noqa: F821
        return 0

    @signal()
    def StatusNotifierItemRegistered(self, service) -> "s":  # noqa: F821
        return service

    @signal()
    def StatusNotifierHostRegistered(self):
        pass


class Notifications(ServiceInterface):
    def __init__(self):
        super().__init__("org.freedesktop.Notifications")
        self.notices = []  # (summary, body)
        self.arrived = asyncio.Event()

    @method()
    def Notify(self, app_name: "s", replaces_id: "u", app_icon: "s", summary: "s",  # noqa: F821
               body: "s", actions: "as", hints: "a{sv}", timeout: "i") -> "u":  # noqa: F821,F722
        self.notices.append((summary, body))
        self.arrived.set()
        return len(self.notices)

    @method()
    def GetCapabilities(self) -> "as":  # noqa: F722
        return ["body"]

    @method()
    def GetServerInformation(self) -> "ssss":  # noqa: F821
        return ["stand-in", "corridex tests", "1", "1.2"]

    @method()
    def CloseNotification(self, id: "u"):  # noqa: F821
        pass

    @signal()
    def NotificationClosed(self) -> "uu":  # noqa: F821
        return [0, 0]


class Host:
    """The watcher and the notification server on the session bus."""

    async def start(self):
        self.bus = await MessageBus(bus_type=BusType.SESSION).connect()
        self.watcher = Watcher()
        self.notifications = Notifications()
        self.bus.export("/StatusNotifierWatcher", self.watcher)
        self.bus.export("/org/freedesktop/Notifications", self.notifications)
        await self.bus.request_name("org.kde.StatusNotifierWatcher")
        await self.bus.request_name("org.freedesktop.Notifications")
        return self

    async def item(self, timeout):
        await asyncio.wait_for(self.watcher.registered.wait(), timeout)
        service = self.watcher.items[0]
        # Registered by bus name (the path is the protocol's), or by path on
        # the sender's connection.
        name, path = (service, "/StatusNotifierItem") if not service.startswith("/") else (None, service)
        return Item(self.bus, name, path)

    async def notice(self, timeout):
        """The next notice, waiting up to timeout seconds."""
        self.notifications.arrived.clear()
        await asyncio.wait_for(self.notifications.arrived.wait(), timeout)
        return self.notifications.notices[-1]


class Item:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    async def _interface(self, path, interface):
        node = await self.bus.introspect(self.name, path)
        return self.bus.get_proxy_object(self.name, path, node).get_interface(interface)

    async def properties(self):
        item = await self._interface(self.path, "org.kde.StatusNotifierItem")
        tooltip = await item.get_tool_tip()  # (icon name, pixmaps, title, text)
        return {
            "tooltip": " ".join(part for part in (tooltip[2], tooltip[3]) if part),
            "status": await item.get_status(),
            "menu": await item.get_menu(),
            "icon_pixmaps": len(await item.get_icon_pixmap()),
        }

    async def menu_entries(self, menu_path):
        """The menu's entries in order: (id, label, enabled), mnemonics out."""
        menu = await self._interface(menu_path, "com.canonical.dbusmenu")
        await menu.call_about_to_show(0)
        _, layout = await menu.call_get_layout(0, -1, [])
        entries = []

        def walk(node):
            ident, props, children = node
            label = props.get("label")
            if isinstance(label, Variant) and label.value:
                enabled = props.get("enabled")
                entries.append((ident, label.value.replace("&", ""),
                                enabled.value if isinstance(enabled, Variant) else True))
            for child in children:
                walk(child.value if isinstance(child, Variant) else child)

        walk(layout)
        return entries

    async def toggle_state(self, menu_path, label):
        """A checkable entry's toggle-state (1 checked, 0 not); None for none."""
        menu = await self._interface(menu_path, "com.canonical.dbusmenu")
        for ident, text, _ in await self.menu_entries(menu_path):
            if text == label:
                [(_, props)] = await menu.call_get_group_properties([ident], [])
                state = props.get("toggle-state")
                return state.value if isinstance(state, Variant) else None
        return None

    async def menu_labels(self, menu_path):
        return [label for _, label, _ in await self.menu_entries(menu_path)]

    async def click(self, menu_path, label):
        """Clicks the entry with that label, as a host does."""
        menu = await self._interface(menu_path, "com.canonical.dbusmenu")
        for ident, text, _ in await self.menu_entries(menu_path):
            if text == label:
                await menu.call_event(ident, "clicked", Variant("s", ""), 0)
                return
        raise KeyError(label)
