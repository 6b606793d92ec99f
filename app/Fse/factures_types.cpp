/*
 * Lets the user choose an invoice template, copies a template over the act flux Actes.par, saves
 * an invoice as a new template and keeps a patient's invoice for re-reading.
 * FacturesTypes_Installer plugs the choice, the load and the save into the invoice commands; both
 * kinds of load go through `charger`. Workspace and patient data come through installable
 * services, with fallbacks until an owner sets them. Each dialog leaves its result in a static
 * state that its validation callback fills, so that state is reset before the dialog opens and
 * read once it has closed.
 */
#include "factures_types.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chemins.h"
#include "choix_listes.h"
#include "commandes_facture.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "fichier_atomique.h"
#include "fusion_profils.h"
#include "index_lots.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "traces.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace rt = thelvane::runtime;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauQuestionOuiNon = 0x10 | 0x20;
constexpr int32_t kReponseOui = 2;
// Also the size of the listing buffer: templates beyond this count are not offered.
constexpr int32_t kModelesMax = 4096;
constexpr std::size_t kCheminMax = 255;
constexpr uint64_t kTailleModeleMax = 1 << 20;
constexpr uint32_t kTailleValeur = 4096;  // 4 095 characters read from the source
constexpr int32_t kBaseSaisies = 500;
constexpr int32_t kBaseCases = 600;
constexpr const char* kPrefixe = "Actes_";
constexpr const char* kExtension = ".par";
constexpr const char* kTitreEnregistrement = "Enregistrement facture type";

// ---------------------------------------------------------------------------------------------
// Services of the workspace and the patient records.

int32_t valide_repli() {
  // Answering 0 sends a save to the invoice in progress and makes a patient re-read stop with its
  // message.
  Service_NonDisponible("FacturesTypes.EspaceFacture_Valide");
  return 0;
}
void numero_repli(char* numero, std::size_t taille) {
  Service_NonDisponible("FacturesTypes.EspaceFacture_Numero");
  if (taille != 0) numero[0] = '\0';
}
int32_t finaliser_repli(int64_t, const char*) {
  // A non-zero answer stops the save before a template is written.
  Service_NonDisponible("FacturesTypes.Facture_Finaliser");
  return 1;
}
void cle_repli(char* cle, std::size_t taille) {
  // The empty key makes Facture_RelirePatient refuse the file name, so nothing is written for an
  // unknown patient.
  Service_NonDisponible("FacturesTypes.Patient_Cle");
  if (taille != 0) cle[0] = '\0';
}

using S = ServicesFacturesTypes;
rt::ServicesInstallables<S, decltype(S::EspaceFacture_Valide), decltype(S::EspaceFacture_Numero),
                         decltype(S::Facture_Finaliser), decltype(S::Patient_Cle)>&
famille() {
  // Built at the first call, so an installer may run before or after any other without depending
  // on the order of static initialisation. Each name is paired with its member.
  static rt::ServicesInstallables<S, decltype(S::EspaceFacture_Valide),
                                  decltype(S::EspaceFacture_Numero), decltype(S::Facture_Finaliser),
                                  decltype(S::Patient_Cle)>
      f("FacturesTypes", S{valide_repli, numero_repli, finaliser_repli, cle_repli},
        rt::Service{"EspaceFacture_Valide", &S::EspaceFacture_Valide},
        rt::Service{"EspaceFacture_Numero", &S::EspaceFacture_Numero},
        rt::Service{"Facture_Finaliser", &S::Facture_Finaliser},
        rt::Service{"Patient_Cle", &S::Patient_Cle});
  return f;
}
const S& services() { return famille().en_place(); }

// ---------------------------------------------------------------------------------------------
// Helpers.

std::string repertoire(const char* cle) {
  // The zeroed buffer gives an empty string if nothing is written to it, which `est_dossier`
  // refuses.
  char d[1024] = {};
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return d;
}
bool est_dossier(const std::string& chemin) {
  // `stat` follows links, so a link to a directory is accepted as a directory.
  struct stat s {};
  return !chemin.empty() && ::stat(chemin.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}
bool existe(const std::string& chemin) {
  // `lstat` does not follow links, so a link whose target is gone still counts as existing. The
  // save then asks before replacing it, and the load sees that something still stands at
  // Actes.par.
  struct stat s {};
  return ::lstat(chemin.c_str(), &s) == 0;
}
std::string nom_de(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}
bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; accented Windows-1252 letters must match byte for byte.
    const auto minuscule = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (minuscule(a[i]) != minuscule(b[i])) return false;
  }
  return true;
}

// The value of `cle` in a section `section` of a profile text, read as the profile engine reads
// its files: lines end at LF, CR or CR LF; a header "[name]" is a whole line; a key line splits
// at its first '=' past the first byte; the first non-empty value is the key's, cut at a NUL
// byte and to `taille` - 1 bytes.
std::string valeur_profil(std::string_view texte, std::string_view section, std::string_view cle,
                          std::size_t taille) {
  bool dedans = false;
  std::size_t p = 0;
  while (p < texte.size()) {
    const std::string_view ligne = thelvane::fse::ligne_suivante(texte, p);
    // A line of fewer than two bytes can be neither a header nor a key with its '='. The test also
    // protects the `front`, `back` and `size() - 2` below from an empty line.
    if (ligne.size() < 2) continue;
    if (ligne.front() == '[' && ligne.back() == ']') {
      // Recomputed at each header, so a section that appears twice in the text is searched in both
      // places.
      dedans = ligne.substr(1, ligne.size() - 2) == section;
      continue;
    }
    if (!dedans) continue;
    // Searching from the second byte lets a key begin with '=': "=a=b" has the key "=a" and the
    // value "b".
    const std::size_t egal = ligne.find('=', 1);
    if (egal == std::string_view::npos || ligne.substr(0, egal) != cle) continue;
    std::string_view valeur = ligne.substr(egal + 1);
    // An empty value does not end the search: "Code=" followed by "Code=C" gives "C".
    if (valeur.empty()) continue;
    // Without a NUL, `find` answers the largest size and the minimum falls to `taille` - 1; a
    // `taille` of 4 keeps three bytes. It must be at least 1, or the subtraction wraps.
    valeur = valeur.substr(0, std::min(valeur.find('\0'), taille - 1));
    return std::string(valeur);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The chooser.

struct EtatChoix {
  std::vector<std::string> noms;  // shown names, in byte order
  std::string liste;              // the list the chooser's field 1 points at
  std::string choisi;
};
// The chooser, its filter and its validation callback share this one state, so two choosers cannot
// be open at once.
EtatChoix& choix() {
  static EtatChoix e;
  return e;
}

// Joins with '$' the names that begin with `prefixe`, in their given order. "Grippe" and "Suivi"
// give "Grippe$Suivi" for an empty prefix and "Grippe" for "Gr"; a name shorter than the prefix
// does not match.
std::string joindre(const std::vector<std::string>& noms, std::string_view prefixe) {
  std::string t;
  for (const std::string& n : noms)
    if (n.compare(0, prefixe.size(), prefixe) == 0) t += (t.empty() ? "" : "$") + n;
  return t;
}

int32_t garder_choix(int64_t, int32_t, char** t, int32_t n, int32_t, int32_t*, int32_t, int32_t,
                     int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  // Only the list, field 1, is kept; the text typed in the filter, field 0, is not the choice.
  choix().choisi = t != nullptr && n > 1 && t[1] != nullptr ? t[1] : "";
  return 1;
}

// The templates of a folder: their shown names (the file name without "Actes_" and ".par"),
// the file names that are not valid template names left out.
std::vector<std::string> lister_modeles(const std::string& dossier) {
  const auto lignes = std::make_unique<char[][kTailleLigneListe]>(kModelesMax);
  // The clamp keeps the loop inside the buffer should the listing answer more than it holds.
  const int32_t n = std::min<int32_t>(
      ListerRepertoire(lignes.get(), dossier.c_str(), kModelesMax, "Actes_*.par"), kModelesMax);
  // The listing comes in byte order of the names, which is the order of the paths here.
  std::vector<std::string> noms;
  // Six bytes of prefix and four of extension make 10. "Actes_Grippe.par" has 16, so the shown
  // name is the 6 bytes from offset 6, "Grippe"; "Actes_.par" has none left and is skipped below.
  const std::size_t enveloppe = std::strlen(kPrefixe) + std::strlen(kExtension);
  for (int32_t i = 0; i < n; ++i) {
    const std::string fichier = nom_de(lignes[static_cast<std::size_t>(i)]);
    if (!FactureType_NomFichierValide(fichier) || fichier.size() <= enveloppe) continue;
    noms.push_back(fichier.substr(std::strlen(kPrefixe), fichier.size() - enveloppe));
  }
  return noms;
}

// ---------------------------------------------------------------------------------------------
// Loading.

// Copies "<dossier>/<nom>.par" over Actes.par (see FactureType_Charger).
int32_t charger(const char* nom, const char* cle_dossier, bool sans_casse) {
  if (nom == nullptr) return 0;
  std::string fichier = std::string(nom) + kExtension;
  if (!FactureType_NomFichierValide(fichier)) {
    Trace_Analyse("Nom de fichier d'actes refusé : %s\n", nom);
    return 0;
  }
  const std::string dossier = repertoire(cle_dossier);
  if (sans_casse) {
    const auto lignes = std::make_unique<char[][kTailleLigneListe]>(8);
    // A file spelled exactly as asked wins over one that differs by case; otherwise the first one
    // listed is taken. With no match the name stays as typed and the read below decides.
    const int32_t n = std::min<int32_t>(
        ListerRepertoireNom(lignes.get(), dossier.c_str(), 8, fichier.c_str()), 8);
    bool exact = false;
    for (int32_t i = 0; i < n; ++i) exact = exact || nom_de(lignes[static_cast<std::size_t>(i)]) == fichier;
    if (!exact && n > 0) fichier = nom_de(lignes[0]);
  }
  const auto contenu = rt::lire_sur(dossier, fichier, kTailleModeleMax);
  // The template is read and checked before Actes.par is touched, so a refused file leaves the
  // current act flux as it was. Three characters of the code are enough, since only its presence
  // matters.
  if (!contenu || valeur_profil(*contenu, "Prestation", "Code", 4).empty()) return 0;
  const std::string actes = Chemin_FichierInterfaceTexte("Actes.par");
  // Comes before the removal, so that changes the profile engine still holds for the old file
  // cannot land on the new one.
  Ini_ViderSiModifie(actes.c_str());
  ::unlink(actes.c_str());
  if (existe(actes)) return 1;
  rt::remplacer_sur(actes, *contenu, thelvane::plateforme::mode_sous_masque(0644));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Saving.

struct EtatEnregistrement {
  std::string identifiant;
  // These defaults equal the first state of the two boxes in the dialog. They apply unchanged when
  // the name comes from the caller and no dialog is shown.
  int32_t honoraires = 1;
  int32_t parcours = 0;
};
EtatEnregistrement& enregistrement() {
  static EtatEnregistrement e;
  return e;
}

int32_t garder_identifiant(int64_t, int32_t, char** t, int32_t n, int32_t, int32_t* b,
                           int32_t nb, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                           int32_t, int64_t*, int32_t) {
  EtatEnregistrement& e = enregistrement();
  e.identifiant = t != nullptr && n > 0 && t[0] != nullptr ? t[0] : "";
  // The boxes arrive in the order they were declared: fees, then care pathway. With fewer than
  // two, the defaults stay.
  if (b != nullptr && nb >= 2) {
    e.honoraires = b[0];
    e.parcours = b[1];
  }
  return 1;
}

void erreur_enregistrement(int64_t fenetre, const char* message, const char* titre = kTitreEnregistrement) {
  KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
}

// The template's text from the source's keys: [Prestation] always, [MT] with the care pathway.
std::string texte_modele(const std::string& source, bool honoraires, bool parcours) {
  const auto lire = [&](const char* section, const char* cle) {
    return Ini_LireCle(section, cle, "", source.c_str(), kTailleValeur);
  };
  // The invoice index keeps the act codes scrambled ("<key>Enc2"); the summary file plain: the
  // scrambled reader takes either.
  const auto lire_code = [&](const char* cle) {
    std::string v(kTailleValeur, '\0');
    Ini_LireBrouille("Prestation", cle, "", v.data(), kTailleValeur, source.c_str());
    // Cuts the 4096-byte buffer at its first NUL; otherwise the padding would be written into the
    // template after the code.
    v.resize(std::strlen(v.c_str()));
    return v;
  };
  const auto ou = [](const std::string& v, const std::string& defaut) { return v.empty() ? defaut : v; };
  std::string t = "[Prestation]\r\n";
  const auto cle = [&](const char* nom, const std::string& valeur) { t += std::string(nom) + "=" + valeur + "\r\n"; };
  cle("Quantite", ou(lire("Prestation", "Quantite"), "1"));
  // Empty values are written too, as "Coefficient=". `valeur_profil` passes over such a line, so a
  // template saved without a Code is refused by `charger`.
  for (const char* nom : {"Code", "Coefficient"}) cle(nom, lire("Prestation", nom));
  cle("Code_CCAM", lire_code("Code_CCAM"));
  cle("Code_compl_CCAM", ou(lire("Prestation", "Code_compl_CCAM"), "10"));
  for (const char* nom : {"Modificateurs_CCAM", "Code_suppl_CCAM"}) cle(nom, lire("Prestation", nom));
  cle("Code_affine", lire_code("Code_affine"));
  const std::string montant = lire("Prestation", "Montant_honoraires");
  // "?" takes the place of the amount both when the fees are not to be kept and when the source
  // has none.
  cle("Montant_honoraires", honoraires && !montant.empty() ? montant : "?");
  // The profile files hold Windows-1252 bytes, so the accented default is converted from the
  // source encoding, once.
  static const std::string kNeant = "Néant"_w1252.c_str();
  cle("Qualificatif_depense", ou(lire("Prestation", "Qualificatif_depense"), kNeant));
  for (const char* nom : {"Domicile", "D_JF", "Nuit", "Urgence"}) cle(nom, lire("Prestation", nom));
  if (parcours) {
    std::string mt;
    for (const char* nom : {"Code_PdS", "Top_MT"}) {
      const std::string v = lire("MT", nom);
      if (!v.empty()) mt += std::string(nom) + "=" + v + "\r\n";
    }
    // The header is written only if one of the two keys has a value: an empty Code_PdS with Top_MT
    // at 1 gives "[MT]" and the line "Top_MT=1".
    if (!mt.empty()) t += "[MT]\r\n" + mt;
  }
  return t;
}

}  // namespace

bool FactureType_NomFichierValide(std::string_view nom) {
  // The NUL test must precede Chemin_NomSimple, which receives a C string and would see only the
  // part before the NUL. The limit covers the whole file name: with "Actes_" and ".par" it leaves
  // 53 bytes for the name itself.
  return !nom.empty() && nom.size() <= kNomFactureTypeMax && nom.find('\0') == std::string_view::npos &&
         Chemin_NomSimple(std::string(nom).c_str()) != 0 && nom.find("..") == std::string_view::npos;
}

ServicesFacturesTypes FacturesTypes_DefinirServices(const ServicesFacturesTypes& s) {
  return famille().installer(s);
}

std::string SelectionnerFactureType(int64_t fenetre, const char* dossier) {
  const std::string d = dossier != nullptr ? dossier : "";
  // A null folder has become an empty string above and ends here, before any dialog.
  if (!est_dossier(d)) return {};
  EtatChoix& e = choix();
  e.noms = lister_modeles(d);
  if (e.noms.empty()) return {};
  e.liste = joindre(e.noms, "");
  // Clears the choice of an earlier call, which this state would otherwise still hold.
  e.choisi.clear();

  Dlg_Effacer();
  Dlg_Taille(150, 200);
  Dlg_Textes(1);
  Dlg_Texte(0, "Identifiant facture :");
  Dlg_TextePosition(0, 10, 6, 64, 8);
  Dlg_Saisies(2, kBaseSaisies);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 80, 6, 58, 12, 1);
  // The filter may stay empty, since the choice is made in the list alone.
  Dlg_SaisieObligatoire(0, 0);
  // Makes typing in field 0 call FactureType_FiltrerListe, set below.
  Dlg_NotifierSaisie(0);
  Dlg_SaisiePosition(1, 3, 30, 140, 160, 2);
  // A closed list whose choices are the text kept here (as long as the templates need).
  Dlg_SaisieListe(1, "");
  Dlg_SaisieBasculerListe(1);
  Dlg_SaisieListeTexte(1, e.liste.c_str());
  Dlg_SurChangement(FactureType_FiltrerListe);
  Dlg_SurValidation(garder_choix);
  // The native template chooser: the list filtered by the typed prefix, the entry kept.
  if (Dlg_ExecuterListeNative(fenetre, "Sélection de facture type"_w1252.c_str()) == 0) return {};

  // A name typed in another case than the template's is the template's.
  std::string nom = e.choisi;
  // An exact match is looked for first. Failing that, the first name equal but for case is taken:
  // with "GRIPPE" and "Grippe" both present, "grippe" gives "GRIPPE", which comes first in byte
  // order.
  if (std::find(e.noms.begin(), e.noms.end(), nom) == e.noms.end())
    for (const std::string& n : e.noms)
      if (egal_sans_casse(n, nom)) {
        nom = n;
        break;
      }
  const std::string fichier = kPrefixe + nom + kExtension;
  std::string chemin = d + "/" + fichier;
  // The name comes back from the dialog, so it is checked again before it becomes a path.
  if (!FactureType_NomFichierValide(fichier) || chemin.size() > kCheminMax) {
    KOB_Err_Message(fenetre, "Facture type non sélectionnée"_w1252.c_str(), "Erreur de saisie", kDrapeauErreur);
    return {};
  }
  return chemin;
}

int32_t FactureType_FiltrerListe(int32_t controle, int32_t t_declare, int32_t t_base,
                                 char** t_valeurs, int32_t t_nombre, int32_t, int32_t, int32_t*,
                                 int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t,
                                 double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                                 char* sortie, int32_t taille_sortie) {
  // Acts only on a change of field 0, whose control number is `t_base`. In the other cases, an
  // emptied filter included, 0 is answered and the list stays as it is.
  if (t_declare == 0 || t_valeurs == nullptr || t_nombre < 2 || controle != t_base ||
      t_valeurs[0] == nullptr || t_valeurs[0][0] == '\0')
    return 0;
  EtatChoix& e = choix();
  // The assignment may move the string's memory, so the new pointer is handed to the dialog at
  // once.
  e.liste = joindre(e.noms, t_valeurs[0]);
  Dlg_SaisieListeTexte(1, e.liste.c_str());
  if (t_valeurs[1] != nullptr) t_valeurs[1][0] = '\0';
  Dlg_SignalerModification(1);
  // Names the list as the control to write back, after its value was emptied above: with a base of
  // 500, control 501.
  const int32_t liste[] = {t_base + 1};
  return Rappel_EcrireControles(sortie, taille_sortie, liste);
}

int32_t FactureType_Charger(const char* nom) { return charger(nom, "Types", true); }

int32_t Facture_ChargerRelecture(const char* nom) { return charger(nom, "PS", false); }

int32_t Actes_ChargerFichier(const char* nom) {
  // A 1 from the template load ends the search, even when the old Actes.par could not be removed;
  // the re-read folder is tried only after a 0.
  return FactureType_Charger(nom) != 0 ? 1 : Facture_ChargerRelecture(nom);
}

int32_t FactureType_Enregistrer(int64_t fenetre, char* nom) {
  const std::string donne = nom != nullptr ? nom : "";
  // A name sent by a host is checked before anything is done.
  if (!donne.empty() && !FactureType_NomFichierValide(kPrefixe + donne + kExtension)) {
    erreur_enregistrement(fenetre, "Facture non enregistrée"_w1252.c_str(), "Erreur de saisie");
    return 1;
  }
  // Kept in a variable because it also selects the source file further down; asking again after
  // the closing could give another answer.
  const bool valide = services().EspaceFacture_Valide() == 1;
  if (!valide) {
    if (ZoneFacture.donnees == nullptr || ZoneFacture.utilise == 0) {
      erreur_enregistrement(fenetre, "Il manque la facture correspondante, ou bien aucune facture "
                                     "n'est en cours de réalisation"_w1252.c_str());
      return 1;
    }
    // This closing writes the Facture.par that serves as the source below, so a failure must stop
    // the save here.
    if (services().Facture_Finaliser(fenetre, Chemin_ProfilPrincipal()) != 0) {
      erreur_enregistrement(fenetre, "Erreur dans la finalisation de la facture en cours");
      return 1;
    }
  }

  EtatEnregistrement& e = enregistrement();
  // Starts from the caller's name with fees kept and care pathway left out, so nothing remains of
  // an earlier dialog.
  e = EtatEnregistrement{donne, 1, 0};
  if (donne.empty()) {
    Dlg_Effacer();
    Dlg_Taille(184, 84);
    Dlg_Textes(1);
    Dlg_Texte(0, "Identifiant :");
    Dlg_TextePosition(0, 10, 8, 54, 8);
    Dlg_Saisies(1, kBaseSaisies);
    Dlg_Saisie(0, donne.c_str());
    Dlg_SaisiePosition(0, 66, 6, 100, 12, 1);
    Dlg_Cases(2, kBaseCases);
    Dlg_Case(0, 1);
    Dlg_CasePosition(0, " Garder les honoraires spécifiés"_w1252.c_str(), 10, 28, 142, 12, 2);
    Dlg_Case(1, 0);
    Dlg_CasePosition(1, " Garder les éléments de parcours de soins"_w1252.c_str(), 10, 48, 142, 12, 3);
    Dlg_SurValidation(garder_identifiant);
    if (Dlg_Executer("Définition d'un identifiant de facture"_w1252.c_str(), fenetre) == 0) {
      erreur_enregistrement(fenetre, "Facture non enregistrée"_w1252.c_str(), "Erreur de saisie");
      return 1;
    }
  }
  const std::string fichier = kPrefixe + e.identifiant + kExtension;
  // An identifier typed in the dialog has not been checked yet, unlike one given by the caller.
  if (!FactureType_NomFichierValide(fichier)) {
    erreur_enregistrement(fenetre, "Facture non enregistrée"_w1252.c_str(), "Erreur de saisie");
    return 1;
  }
  // Filled before the question about replacing, so `nom` may hold the file name even when the
  // answer is 1. The 63 bytes allowed and the terminator fit well within the 128.
  if (nom != nullptr) std::snprintf(nom, 128, "%s", fichier.c_str());

  const std::string types = repertoire("Types");
  const std::string cible = types + "/" + fichier;
  if (existe(cible)) {
    if (BoiteMessage(fenetre, "Voulez-vous remplacer la facture type ?",
                     "Facture type existant déjà"_w1252.c_str(), kDrapeauQuestionOuiNon) != kReponseOui)
      return 1;
    ::unlink(cible.c_str());
  }
  const std::string factures = repertoire("FSE");
  if (!est_dossier(factures)) return 0;

  std::string source;
  if (valide) {
    // Fifteen characters and the terminator. Number "000000012" leads to File000000012.hif in the
    // FSE folder.
    char numero[16] = {};
    services().EspaceFacture_Numero(numero, sizeof numero);
    source = factures + "/File" + numero + ".hif";
  } else {
    source = Chemin_FichierInterfaceTexte("Facture.par");
  }
  Ini_ViderSiModifie(cible.c_str());
  rt::remplacer_sur(types, fichier, texte_modele(source, e.honoraires != 0, e.parcours != 0),
                    thelvane::plateforme::mode_sous_masque(0644));
  return 0;
}

int32_t Facture_RelirePatient(int64_t fenetre) {
  if (services().EspaceFacture_Valide() != 1) {
    KOB_Err_Message(fenetre, "Il manque la facture correspondante", "Relecture patient", kDrapeauErreur);
    return 1;
  }
  const std::string factures = repertoire("FSE");
  if (!est_dossier(factures)) return 0;
  // Nine characters and the terminator, the ten bytes that IdFactureCourante_Lire fills.
  char id[10] = {};
  IdFactureCourante_Lire(id);
  std::string source = factures + "/File" + id + ".hif";
  if (!existe(source)) source = factures + "bak/File" + id + ".kob";
  char cle[256] = {};
  services().Patient_Cle(cle, sizeof cle);
  const std::string fichier = std::string(kPrefixe) + cle + "_Facture_" + id + kExtension;
  // The key becomes part of a file name, so one holding a separator or ".." could lead out of the
  // PS folder. An empty key is refused because it would not tell one patient's file from
  // another's.
  if (cle[0] == '\0' || Chemin_NomSimple(fichier.c_str()) == 0 || fichier.find("..") != std::string::npos) {
    Trace_Analyse("Relecture patient : nom de fichier refusé %s\n", fichier.c_str());
    return 0;
  }
  const std::string ps = repertoire("PS");
  const std::string cible = ps + "/" + fichier;
  // Written afresh: the keys are merged into a new private temporary file beside the target,
  // which then replaces it whole, so that no key of an earlier re-read survives.
  std::string modele = thelvane::plateforme::modele_temporaire(cible);
  // `mkstemp` writes the name it chose into `modele`, which the following calls use. The
  // descriptor is closed because the merge opens the file by name.
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) return 0;
  ::close(fd);
  Ini_Fusionner(modele.c_str(), source.c_str());
  // The merged keys must reach the disk before the rename puts the file in place; when the first
  // call answers 0, the rename is not tried.
  if (Ini_ViderSiModifie(modele.c_str(), true) == 0 || ::rename(modele.c_str(), cible.c_str()) != 0) {
    // Nothing to copy (or the rename failed): no earlier re-read is left in place either.
    Ini_ViderSiModifie(modele.c_str());
    ::unlink(modele.c_str());
    ::unlink(cible.c_str());
  }
  return 0;
}

void FacturesTypes_Installer() {
  // Installing an empty set hands back the services in place. Three of them are replaced and the
  // whole set is installed again, so those set by others are kept.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.FactureType_Choisir = [](int64_t, int64_t, const char* dossier, char* chemin, std::size_t taille) {
    if (taille == 0) return;
    const std::string c = SelectionnerFactureType(0, dossier);
    // A path that does not fit gives an empty string: cut short, it could name another file.
    std::snprintf(chemin, taille, "%s", c.size() < taille ? c.c_str() : "");
  };
  s.Actes_ChargerFichier = Actes_ChargerFichier;
  s.Facture_EnregistrerModele = FactureType_Enregistrer;
  CommandesFacture_DefinirServices(s);
}
