// Anchor of the application library; its services register here as they are built.
namespace Norvane {
void NorvaneAppLibraryAnchor() {}
} // namespace Norvane
