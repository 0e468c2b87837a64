// Anchor of the desktop library; windows and desktop services are added beside it.
namespace Norvane {
void NorvaneDesktopLibraryAnchor() {}
} // namespace Norvane
