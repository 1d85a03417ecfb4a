// Keeps the logic library non-empty while it has no sources of its own.
namespace { [[maybe_unused]] int dispatchLogicAnchor = 0; }
