/*
 * Reads, sorts and writes the text index of a base folder, rebuilds it from the base files, and
 * lets the user pick one entry in a dialog. Rebuilding lists the folder, settles each file's name,
 * then sorts and writes the lines. Selecting turns those lines into display entries ending in a
 * tab and the identifier, and that last tab is how the choice is mapped back to a file. The
 * directory walk and the dialog callbacks receive no context argument, so they share state held
 * outside the functions: per thread for the walk, one static object for the dialog.
 */
#include "index_base.h"

#include <algorithm>
#include <cstring>

#include <cstdio>

#include "cp1252.h"
#include "dossiers.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "fichiers_memoire.h"

namespace index_base {

using thelvane::cp1252::operator""_w1252;

std::optional<std::string> lire(const char* chemin) {
  if (chemin == nullptr || FichierExiste(chemin) == 0) return std::nullopt;
  const int32_t slot = MemFichier_ChargerConvertir(chemin);
  if (slot < 0) return std::nullopt;
  const int64_t taille = std::max<int64_t>(MemFichier_Taille(slot), 0);
  std::string texte(static_cast<std::size_t>(taille), '\0');
  MemFichier_Positionner(slot, 0);
  const int64_t lu = taille == 0 ? 0 : MemFichier_Lire(slot, texte.data(), taille);
  MemFichier_Fermer(slot);
  // A negative read result is clamped to 0, so a failed read gives an empty text, whereas a
  // missing file or a failed load gives no value. A short read keeps only the bytes obtained.
  texte.resize(static_cast<std::size_t>(std::clamp<int64_t>(lu, 0, taille)));
  // The index is a text: it ends at its first NUL.
  texte.resize(std::strlen(texte.c_str()));
  return texte;
}

std::vector<Entree> entrees(std::string_view contenu) {
  std::vector<Entree> resultat;
  pour_chaque_ligne(contenu, [&](std::string_view ligne) {
    const std::size_t p = ligne.find(':');
    Entree e;
    // Without a ':' p is npos, so min() yields 20 and the identifier is the line's first 20
    // characters, with an empty text. With "AB:X:Y" the identifier is "AB" and the text "X:Y".
    e.identifiant = std::string(ligne.substr(0, std::min(p, kTailleIdentifiant)));
    if (p != std::string_view::npos) e.texte = std::string(ligne.substr(p + 1));
    resultat.push_back(std::move(e));
  });
  return resultat;
}

void trier(std::vector<Entree>& entrees) {
  std::stable_sort(entrees.begin(), entrees.end(),
                   [](const Entree& a, const Entree& b) { return a.texte < b.texte; });
}

bool ecrire(const char* chemin, const std::vector<Entree>& entrees) {
  std::string texte;
  for (const Entree& e : entrees) {
    // Each entry adds at least its ':', so an empty texte can only mean the first entry.
    // Identifiers and texts must hold no LF, or one entry would be read back as two lines.
    if (!texte.empty()) texte += '\n';
    texte.append(e.identifiant).append(":").append(e.texte);
  }
  const int32_t slot = MemFichier_Creer(chemin);
  if (slot < 0) return false;
  if (!texte.empty() &&
      MemFichier_Ecrire(slot, texte.data(), static_cast<int64_t>(texte.size())) !=
          static_cast<int64_t>(texte.size())) {
    MemFichier_Fermer(slot);
    return false;
  }
  return MemFichier_EnregistrerBrouille(slot, chemin) == 0;
}

void reconstruire(const char* chemin, const std::string& dossier, const RegleBase& regle) {
  std::vector<Entree> resultat;
  const std::size_t prefixe = std::strlen(regle.prefixe);
  for (const std::string& f : lister(dossier, regle.motif, regle.maximum)) {
    const std::size_t barre = f.rfind('/');
    const std::string nom = barre == std::string::npos ? f : f.substr(barre + 1);
    std::string id;
    std::string canonique = f;
    if (regle.canonique(nom)) {
      // substr throws when the name is shorter than the prefix, so regle.canonique must accept
      // only names that carry it.
      id = nom.substr(prefixe, kTailleIdentifiant);
    } else {
      id = regle.identifiant(f.c_str());
      if (id.empty()) {
        Fen_AjouterChaine(Fen_Trace(), ("\nFichier de base sans identifiant laissé hors index : "_w1252.c_str() + nom).c_str());
        continue;
      }
      canonique = dossier + "/" + regle.prefixe + id + ".par";
      Ini_ViderSiModifie(f.c_str());
      // This test has to come before the rename: on POSIX, rename silently replaces an existing
      // target, which would destroy the file already holding the canonical name.
      if (FichierExiste(canonique.c_str()) != 0) {
        Ini_Supprimer(f.c_str());
        std::remove(f.c_str());
        continue;
      }
      // A file that cannot be renamed stays under its old name and gets no line in this index.
      if (std::rename(f.c_str(), canonique.c_str()) != 0) continue;
      Ini_Revalider(f.c_str());
    }
    // The text is read through canonique, as f no longer exists once the file has been renamed.
    resultat.push_back({id, regle.texte(canonique.c_str())});
  }
  trier(resultat);
  ecrire(chemin, resultat);
}

std::vector<std::string> entrees_selection(std::string_view contenu, std::size_t maximum) {
  std::vector<std::string> resultat;
  for (const Entree& e : entrees(contenu)) {
    std::string affiche = e.texte;
    std::replace(affiche.begin(), affiche.end(), '_', '\t');
    // One character goes to the tab and the rest to the identifier: with maximum 80 and a
    // 20-character identifier, 59 remain for the display text. The comparison comes first because
    // the subtraction is unsigned and would wrap for a small maximum.
    const std::size_t place =
        maximum > e.identifiant.size() + 1 ? maximum - e.identifiant.size() - 1 : 0;
    if (affiche.size() > place) affiche.resize(place);
    resultat.push_back(affiche + "\t" + e.identifiant);
  }
  return resultat;
}

std::string filtrer_selection(const std::vector<std::string>& entrees, std::string_view tape) {
  std::string liste;
  for (const std::string& e : entrees) {
    // The comparison is bytewise, so case counts: "DU" keeps "DUPONT" but not "Dupont". An empty
    // tape keeps every entry, and an entry shorter than tape never matches.
    if (e.compare(0, tape.size(), tape) != 0) continue;
    if (!liste.empty()) liste += '$';
    liste += e;
  }
  return liste;
}

std::string_view identifiant_choisi(std::string_view entree) {
  // The display part may hold tabs of its own, made from '_', so the search runs from the end:
  // "DUPONT\tANNE\t123" gives "123".
  const std::size_t tab = entree.rfind('\t');
  return tab == std::string_view::npos ? entree : entree.substr(tab + 1);
}

namespace {

// The directory walk calls a plain function: the list being filled is the worker's own.
thread_local std::vector<std::string>* liste_en_cours = nullptr;
thread_local std::size_t maximum_en_cours = 0;

// Returns 1 without keeping the name once the list is full, 0 after adding one. It may run only
// while lister has set liste_en_cours, which it dereferences unchecked.
int retenir(const char* nom) {
  if (liste_en_cours->size() >= maximum_en_cours) return 1;
  liste_en_cours->push_back(nom);
  return 0;
}

}  // namespace

std::vector<std::string> lister(const std::string& dossier, const char* motif, int32_t maximum) {
  std::vector<std::string> noms;
  if (dossier.empty() || RepertoireExiste(dossier.c_str()) == 0 || maximum <= 0) return noms;
  liste_en_cours = &noms;
  maximum_en_cours = static_cast<std::size_t>(maximum);
  ParcourirRepertoire(dossier.c_str(), motif, retenir);
  // The pointer refers to a local vector of this call, so it is cleared before that vector is
  // returned.
  liste_en_cours = nullptr;
  for (std::string& n : noms) n = dossier + "/" + n;
  return noms;
}

}  // namespace index_base

#include "dialogue.h"

namespace index_base {

namespace {

// The dialog's entries and the choice, for its callbacks (worker thread, one dialog at a time).
struct EtatSelection {
  std::vector<std::string> entrees;
  std::string liste;  // the list the dialog points at, narrowed at each change
  std::string choix;
};
EtatSelection& selection() {
  static EtatSelection e;
  return e;
}

int32_t filtrer(int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs,
                int32_t t_nombre, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t, int32_t*,
                int32_t, int32_t, int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                char* sortie, int32_t taille_sortie) {
  // Only a change in the first text, whose control number is t_base, narrows the list; choosing an
  // entry in the second text leaves it alone.
  if (t_declare == 0 || controle != t_base || t_valeurs == nullptr || t_nombre < 2) return 0;
  const std::string tape = t_valeurs[0] != nullptr ? t_valeurs[0] : "";
  // The narrowed list is stored in the shared state because the dialog is given a pointer to its
  // characters, which must outlive this callback.
  selection().liste = filtrer_selection(selection().entrees, tape);
  Dlg_SaisieListeTexte(1, selection().liste.c_str());
  // The current choice is blanked since it may no longer be among the narrowed entries.
  if (t_valeurs[1] != nullptr) t_valeurs[1][0] = '\0';
  Dlg_RafraichirSaisie(1);
  // The number written to sortie is the second text's control, negated: t_base 100 gives -101. It
  // is copied as raw bytes, only when sortie has room for all four.
  const int32_t id = -(t_base + 1);
  if (sortie == nullptr || taille_sortie < static_cast<int32_t>(sizeof id)) return 0;
  std::memcpy(sortie, &id, sizeof id);
  return 1;
}

int32_t garder(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t, int32_t*,
               int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
               int32_t) {
  selection().choix =
      t_declare != 0 && t_valeurs != nullptr && t_nombre > 1 && t_valeurs[1] != nullptr
          ? t_valeurs[1]
          : "";
  return 1;
}

}  // namespace

std::optional<std::string> selectionner(const FormeSelection& forme, std::string_view contenu) {
  EtatSelection& e = selection();
  e.entrees = entrees_selection(contenu, forme.maximum);
  e.choix.clear();
  e.liste = filtrer_selection(e.entrees, "");
  Dlg_Effacer();
  Dlg_Taille(forme.largeur, forme.hauteur);
  Dlg_Textes(1);
  Dlg_Texte(0, "Initiales :");
  Dlg_TextePosition(0, 10, 8, 34, 8);
  Dlg_Saisies(2, 500);
  Dlg_Saisie(0, "");
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SaisiePosition(0, 10, 18, 30, 12, 1);
  Dlg_Saisie(1, "");
  Dlg_SaisieListeTexte(1, e.liste.c_str());
  Dlg_SaisieBasculerListe(1);
  Dlg_SaisiePosition(1, 56, 10, forme.liste_largeur, forme.liste_hauteur, 2);
  if (forme.colonnes != nullptr) Dlg_SaisieValeursListe(1, forme.colonnes);
  Dlg_SurChangement(filtrer);
  Dlg_SurValidation(garder);
  const int32_t confirme = Dlg_Executer(forme.titre, 0);
  std::optional<std::string> resultat;
  // Confirming without a choice returns an empty string, which callers must tell apart from the
  // missing value of a cancelled dialog. The identifier is a view into e.choix, so it is copied
  // here before the state is reset.
  if (confirme != 0) resultat = std::string(identifiant_choisi(e.choix));
  e = EtatSelection{};
  return resultat;
}

}  // namespace index_base
