// NOT YET AVAILABLE: the ONE place of the card layer's services that are not built yet. Each such
// call traces "<service> non disponible" at error priority and reports a failure, never a success
// it did not have. Every service the card management calls is built at present: none is left
// here.
namespace carte {}  // namespace carte
