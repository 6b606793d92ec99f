#pragma once
// The list dialog of a choice among prepared items: the formula choice of the tariff assistance
// and the conventions offered when a complementary insurer is determined. The caller fills the
// dialog model (its fields, its list and, when it has one, its title with Dlg_Titre) and keeps
// the chosen item through its validation callback, since the dialog loop clears the model when
// it ends.
#include <cstdint>

// The longest title shown as given; a longer one, or none, shows "Sélection d'une formule".
inline constexpr int32_t kTitreChoixFormuleMax = 79;

// Runs the dialog model under its title with `fenetre` as owner: 1 when the dialog ended with a
// choice, 0 when it was left without one.
int32_t ChoisirFormule(int64_t fenetre);
