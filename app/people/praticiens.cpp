/*
 * Takes the fields read from a practitioner's card, settles which of the card's billing situations
 * is in use, and publishes that situation to [PS] of the main profile and to Praticien.par.
 * ChoisirSituationPS drives this: it picks the rank, stores it, lets the completion and
 * replacement steps rewrite the zone, then publishes and checks admission. The zone belongs to the
 * caller, and a step that changes it hands on its new used length, so the steps cannot be
 * reordered freely. The text and identifier functions read the rank back from [PS] `Situation`, so
 * they describe the last choice made. The rest prepares a card read, reloads stored records into
 * interface files and plugs these functions into the card commands.
 */
#include "praticiens.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admission_ps.h"
#include "appels_kob.h"
#include "chaines.h"
#include "chemins.h"
#include "choix_liste.h"
#include "code_porteur.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "commandes_ccam.h"
#include "commandes_lots.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dates_nombres.h"
#include "definition_praticien.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "flux_xml.h"
#include "fusion_profils.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "reglages_praticien.h"
#include "ressources.h"
#include "services_coquille.h"
#include "services_installables.h"
#include "services_praticiens.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

// Every field is read through the zone library's walks (inside the used length); a field the
// zone lacks reads as absent. The card's texts reach file names only through NomPraticienSur.

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
// Group 1 is read at occurrence 1. Group 2 has one occurrence per situation, so its occurrence
// number is the situation's rank, counted from 1.
constexpr int32_t kGroupeTitulaire = 1;
constexpr int32_t kGroupeSituation = 2;
// Bound on the joined choice list, terminator included.
constexpr std::size_t kTailleListe = 1088;
constexpr std::size_t kTailleElement = 128;
// Fixed length of a practitioner identifier; shorter ones are filled with '0', longer ones cut.
constexpr std::size_t kTailleIdentifiant = 20;

const char* profil() { return Chemin_ProfilPrincipal(); }

// A field of the zone, and whether it is there.
struct ChampPS {
  // True with an empty `valeur` means the field is there but empty. Publication depends on the
  // difference: an empty field writes an empty key, an absent one writes nothing.
  bool present = false;
  std::string valeur;
};
// The bytes are copied out, so the value stays usable after a later step has moved or replaced
// fields in the zone.
ChampPS champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return {true, std::string(reinterpret_cast<const char*>(d), l)};
}
// Absent and empty fields both give an empty text here; call champ where the two must be told
// apart.
std::string texte(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  return champ(zone, utilise, g, o, n).valeur;
}

// The filter works in place on this by-value copy, so the zone keeps the name as the card gave it.
std::string majuscules_filtrees(std::string s) {
  if (!s.empty()) FiltrerChampMajuscule(s.data(), s.size());
  return s;
}

// The rank ChoisirSituationPS stored last, or 1 when none was stored.
int32_t situation_courante() {
  return static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil()));
}

// Returns the number of characters copied. A text that does not fit with its terminator gives an
// empty output and 0 rather than a cut name or number: 20 characters need a buffer of 21.
int32_t copier_sortie(const std::string& s, char* sortie, std::size_t taille) {
  if (sortie == nullptr || taille == 0) return 0;
  if (s.size() >= taille) {
    sortie[0] = '\0';
    return 0;
  }
  std::memcpy(sortie, s.c_str(), s.size() + 1);
  return static_cast<int32_t>(s.size());
}

void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

// An interface file that holds a practitioner's or a patient's data: removed, then created
// empty for its owner alone (the profile engine keeps the mode of a file it rewrites).
void recreer_fichier_prive(const char* chemin) {
  // Must come before the unlink: changes the profile engine still holds for this path would
  // otherwise be written later, over the new file.
  Ini_ViderSiModifie(chemin);
  ::unlink(chemin);
  // O_EXCL makes the creation fail if something has reappeared at the path, and O_NOFOLLOW refuses
  // a symbolic link. The mode is given at creation, so the file is at no moment open to other
  // users.
  const int fd = ::open(chemin, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// The key as Praticien.par writes it: without its accents when the host program asks for it.
std::string cle_simple(const char* cle) {
  // Texts are CP1252, one byte per letter, so é is the single byte E9 and the length does not
  // change: "Prénom" becomes "Prenom". Other accented letters are left as they are.
  std::string s = cle;
  for (char& c : s)
    if (c == '\xE9') c = 'e';
  return s;
}

// The writes of the published situation: into [PS] of the main profile and / or of
// Praticien.par.
struct Publication {
  // Concerns the keys of Praticien.par alone. The main profile keeps its accented keys, since
  // other functions here read `Numéro` back from it.
  bool simple = false;
  std::string par;
  // Bits of a mask, tested one by one in ecrire: 3 is 1 | 2.
  static constexpr int kProfil = 1, kPar = 2, kLesDeux = 3;
  void ecrire(const char* cle, const std::string& valeur, int ou) const {
    if (ou & kProfil) WritePrivateProfileString("PS", cle, valeur.c_str(), profil());
    if (ou & kPar) {
      const std::string c = simple ? cle_simple(cle) : std::string(cle);
      WritePrivateProfileString("PS", c.c_str(), valeur.c_str(), par.c_str());
    }
  }
};

int32_t version_praticien_par() {
  // Two spellings of the setting are accepted. The dotted one is read first and serves as the
  // default of the other, so `VersionPraticienpar` wins when both are there. A value other than 0
  // turns on the keys without accents.
  const int32_t defaut = static_cast<int32_t>(
      GetPrivateProfileInt(Ini_SectionParametres(), "VersionPraticien.par", 0, profil()));
  return static_cast<int32_t>(
      GetPrivateProfileInt(Ini_SectionParametres(), "VersionPraticienpar", defaut, profil()));
}

std::string libelle(const std::string& code, const char* table) {
  char t[256] = {};
  // Empty when the code is empty or the table lacks it; callers then leave the label key
  // unwritten.
  if (code.empty() || Table_Lire(code.c_str(), code.size(), 1, table, t, sizeof t) == 0) return {};
  return t;
}

// The item of situation n in the choice list.
std::string element_situation(const uint8_t* zone, uint64_t utilise, int32_t n, int32_t nombre) {
  // For example "DURAND LEA  123456782  (CABINET)". Fields 9 and 10 are joined without a blank
  // because choisir_rang looks for nine digits in a row inside this text.
  std::string e = texte(zone, utilise, kGroupeTitulaire, 1, 6) + " " +
                  texte(zone, utilise, kGroupeTitulaire, 1, 7) + "  " +
                  texte(zone, utilise, kGroupeSituation, n, 9) +
                  texte(zone, utilise, kGroupeSituation, n, 10) + "  (";
  const std::string structure = texte(zone, utilise, kGroupeSituation, n, 8);
  // Without a structure name, the items of one practitioner could read alike, so the rank stands
  // in, as "(2)". A single situation keeps empty brackets.
  if (!structure.empty())
    e += structure;
  else if (nombre >= 2)
    e += std::to_string(n % 100);
  return e + ")";
}

// The structure names upper-cased and filtered in place, as the choice list and the
// publication show them.
void filtrer_structures(uint8_t* zone, uint64_t utilise, int32_t nombre) {
  for (int32_t n = 1; n <= nombre; ++n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // The pointer leads into the caller's writable zone, hence the cast. The filter gets the
    // field's own length, so no other field moves and the used length stays right.
    if (KOB_Find_field(kGroupeSituation, n, 8, zone, utilise, &d, &l) != 0 && l != 0)
      FiltrerChampMajuscule(reinterpret_cast<char*>(const_cast<uint8_t*>(d)), l);
  }
}

std::vector<std::string> elements_liste(const uint8_t* zone, uint64_t utilise, int32_t nombre) {
  std::vector<std::string> elements;
  std::size_t total = 0;
  for (int32_t n = 1; n <= nombre; ++n) {
    const std::string e = element_situation(zone, utilise, n, nombre);
    // Counts the "+" that joindre puts between items, so the joined list stays below kTailleListe.
    // Situations are dropped from the end alone, which keeps item i equal to situation i + 1.
    total += e.size() + (n > 1 ? 1 : 0);
    if (total >= kTailleListe) break;
    elements.push_back(e);
  }
  return elements;
}

std::string joindre(const std::vector<std::string>& elements) {
  std::string l;
  for (const std::string& e : elements) l += (l.empty() ? "" : "+") + e;
  return l;
}

bool neuf_chiffres(const char* t) {
  // Looks at the first nine characters and ignores what follows: "123456782X" passes, "12345678"
  // does not.
  if (t == nullptr || std::strlen(t) < 9) return false;
  for (int i = 0; i < 9; ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

// The installation dialog's values, kept by its validation.
struct EtatChoix {
  int32_t caisse = 0;
  int64_t date = 0;
  int32_t zone = 0;
};
// One state for the whole process: the validation callback has no other way to hand its values to
// ParametrerInstallationPS, which reads them once the dialog has closed.
EtatChoix& etat_choix() {
  static EtatChoix e;
  return e;
}

const char* const kNonTrouvee =
    "Numéro de situation PS demandé non trouvé dans la carte CPS lue"_w1252.c_str();

// Steps 2 to 5 of the choice: the rank, or 0 with the error reported (requested number absent).
int32_t choisir_rang(int64_t fenetre, const uint8_t* zone, uint64_t utilise, int32_t nombre,
                     bool* trouve) {
  *trouve = true;
  // The stored rank may come from another card. With 5 stored and two situations on this one, it
  // becomes 2; with no situation, 0. The comparison is unsigned, so a negative value reads as a
  // huge one and is brought down too.
  uint32_t pre = GetPrivateProfileInt("PS", "Situation", 1, profil());
  if (pre > static_cast<uint32_t>(nombre)) pre = static_cast<uint32_t>(nombre);
  const std::vector<std::string> elements = elements_liste(zone, utilise, nombre);
  const std::string liste = joindre(elements);
  // What follows the first 'S' of the command parameter names the situation without a dialog: nine
  // digits are a billing number with its key, otherwise one digit is a rank.
  const char* s = std::strchr(szParam_KOB, 'S');
  const char* apres = s != nullptr ? s + 1 : nullptr;
  // The flag, not the returned 0, tells the caller to stop, because 0 is also the result for a
  // card without situations.
  const auto non_trouvee = [&] {
    KOB_Err_Message(fenetre, kNonTrouvee, "erreur utilisateur", kDrapeauErreur);
    *trouve = false;
    return 0;
  };
  int32_t rang = static_cast<int32_t>(pre);
  // With one situation or none there is nothing to choose. A nine-digit number is still checked
  // against the list, so that a host asking for another practitioner is refused; a shorter request
  // is ignored.
  if (nombre <= 1) {
    if (apres != nullptr && std::strlen(apres) > 8 && neuf_chiffres(apres) &&
        liste.find(std::string(apres, 9)) == std::string::npos)
      return non_trouvee();
  } else if (apres != nullptr) {
    // The number is searched inside the item texts. Found in the second item, the iterator
    // distance is 1 and the rank 2.
    if (std::strlen(apres) >= 9 && neuf_chiffres(apres)) {
      const std::string numero(apres, 9);
      const auto it = std::find_if(elements.begin(), elements.end(), [&](const std::string& e) {
        return e.find(numero) != std::string::npos;
      });
      if (it == elements.end()) return non_trouvee();
      rang = static_cast<int32_t>(it - elements.begin()) + 1;
    } else {
      // Only the first character counts; one that is not a digit gives no rank.
      rang = std::isdigit(static_cast<unsigned char>(apres[0])) ? apres[0] - '0' : 0;
    }
  } else {
    // `pre` is 0 here when the profile stores 0; the list then opens with no item preselected.
    std::string element = pre >= 1 ? element_situation(zone, utilise, static_cast<int32_t>(pre),
                                                       nombre)
                                    : std::string();
    if (element.size() > kTailleElement - 1) element.resize(kTailleElement - 1);
    ChoixListe_Preparer(fenetre, element, liste);
    // A dialog left without validation keeps the stored rank. A validated text that matches no
    // item gives the last item of the list.
    if (Dlg_Executer("Sélection d'une situation de facturation PS"_w1252.c_str(), fenetre) != 0) {
      const auto it = std::find(elements.begin(), elements.end(), ChoixListe_Choisi());
      rang = it != elements.end() ? static_cast<int32_t>(it - elements.begin()) + 1
                                  : static_cast<int32_t>(elements.size());
    }
  }
  Dlg_Effacer();
  // "S0" becomes 1 and "S9" on a card with three situations becomes 3. The order of the two tests
  // counts for a zone without situations: 0 is raised to 1, then brought back to 0.
  if (rang <= 0) rang = 1;
  if (rang > nombre) rang = nombre;
  return rang;
}

void tracer_zone(const uint8_t* zone, uint64_t utilise) { KOB_Trace_zone(Fen_Trace(), zone, utilise); }

// Step 8: a replacing practitioner bills for a titular.
void remplacement(int64_t fenetre, int32_t n, uint8_t* zone, uint64_t capacite,
                  uint64_t* utilise) {
  // Speciality 99 is enough to ask for the titular. Otherwise the practitioner must have a
  // non-empty entry under [Titulaires] of RP.par in the application folder.
  int64_t specialite = 0;
  KOB_Get_field_int(kGroupeSituation, n, 14, zone, *utilise, &specialite);
  bool titulaires = specialite == 99;
  if (!titulaires) {
    std::string idnat = texte(zone, *utilise, kGroupeTitulaire, 1, 3);
    // The last character goes first, then the rest is held to ten. Both "12345678901" and
    // "123456789012" therefore give the key "1234567890".
    if (!idnat.empty()) idnat.pop_back();
    if (idnat.size() > 10) idnat.resize(10);
    char application[1024];
    Chemin_Application(application, sizeof application);
    const std::string rp = std::string(application) + "RP.par";
    if (!idnat.empty() && FichierExiste(rp.c_str()) &&
        !Ini_LireCle("Titulaires", idnat.c_str(), "", rp.c_str()).empty()) {
      // Both values are copied before the zone is changed, and they become fields 11 and 12, the
      // practitioner's own number and key. Each replacement returns the change in length, which is
      // added at once so that the next call starts from the right used length.
      const ChampPS numero = champ(zone, *utilise, kGroupeSituation, n, 9);
      const ChampPS cle = champ(zone, *utilise, kGroupeSituation, n, 10);
      *utilise += KOB_Replace_field(kGroupeSituation, n, 11, zone, capacite, *utilise,
                                    numero.valeur.data(), numero.valeur.size());
      *utilise += KOB_Replace_field(kGroupeSituation, n, 12, zone, capacite, *utilise,
                                    cle.valeur.data(), cle.valeur.size());
      titulaires = true;
    }
  }
  // The service works on the same zone and gives back its used length; the later steps must go on
  // from that value.
  if (!titulaires) return;
  *utilise = ServicesPraticiens_EnPlace().ChoisirTitulaireRemplace(fenetre, n, zone, capacite,
                                                                    *utilise);
  tracer("\n\nRemplacement de PS :");
  tracer_zone(zone, *utilise);
}

// Step 10: the chosen situation published.
void publier(int64_t fenetre, const Publication& p, int32_t n, const uint8_t* zone,
             uint64_t utilise) {
  using P = Publication;
  // Nothing was read, so neither the profile nor Praticien.par receives a key.
  if (utilise == 0) {
    tracer("\nNom et prénom : "_w1252.c_str());
    return;
  }
  const auto g1 = [&](int32_t f) { return champ(zone, utilise, kGroupeTitulaire, 1, f); };
  const auto g2 = [&](int32_t f) { return champ(zone, utilise, kGroupeSituation, n, f); };
  // Absent fields are skipped, so the key keeps what it held. That is why keys depending on a
  // field that may be missing are deleted beforehand further down.
  const auto publier_champ = [&](const ChampPS& c, const char* cle, int ou = P::kLesDeux) {
    if (c.present) p.ecrire(cle, c.valeur, ou);
  };
  // A code with its label from a table: the label into the named key and panel.
  // `cle_table` is the key the table files its label under, the value itself when not given.
  const auto publier_code = [&](const ChampPS& c, const char* cle, const char* table,
                                const char* cle_libelle, int ou_libelle, int32_t panneau,
                                std::string (*cle_table)(const std::string&) = nullptr) {
    // The code goes to both places whatever the table says, while its label goes where
    // `ou_libelle` tells and is left out when the table does not know the code. Panel 0 means the
    // label is not displayed.
    if (!c.present) return;
    p.ecrire(cle, c.valeur, P::kLesDeux);
    const std::string l = libelle(cle_table != nullptr ? cle_table(c.valeur) : c.valeur, table);
    if (l.empty()) return;
    p.ecrire(cle_libelle, l, ou_libelle);
    if (panneau != 0) AfficherChampPanneau(fenetre, panneau, l.c_str());
  };

  // Handled apart from publier_code because this label is also written to the trace, just before
  // the name.
  const ChampPS civilite = g1(5);
  if (civilite.present) {
    p.ecrire("Code_civilité"_w1252.c_str(), civilite.valeur, P::kLesDeux);
    const std::string l = libelle(civilite.valeur, "Civilite");
    if (!l.empty()) {
      p.ecrire("Civilité"_w1252.c_str(), l, P::kLesDeux);
      AfficherChampPanneau(fenetre, 14, l.c_str());
      tracer(l);
    }
  }
  tracer("\nNom et prénom : "_w1252.c_str());
  const ChampPS nom = g1(6), prenom = g1(7);
  if (nom.present) {
    p.ecrire("Nom", nom.valeur, P::kLesDeux);
    AfficherChampPanneau(fenetre, 12, nom.valeur.c_str());
    tracer(nom.valeur + " ");
  }
  if (prenom.present) {
    p.ecrire("Prénom"_w1252.c_str(), prenom.valeur, P::kLesDeux);
    AfficherChampPanneau(fenetre, 13, prenom.valeur.c_str());
    tracer(prenom.valeur);
  }
  // The card holds this number as a raw byte, not as a digit: a byte of value 2 is published as
  // "2". The unsigned cast keeps values from 128 up from turning negative.
  const ChampPS numero_situation = g2(1);
  if (numero_situation.present)
    p.ecrire("Numéro_situation"_w1252.c_str(),
             numero_situation.valeur.empty()
                 ? std::string()
                 : std::to_string(static_cast<unsigned char>(numero_situation.valeur[0])),
             P::kLesDeux);
  publier_champ(g2(2), "Mode_exercice");
  publier_champ(g2(4), "Secteur_activité"_w1252.c_str());
  publier_champ(g2(5), "Type_identif_structure");
  publier_champ(g2(6), "Numéro_identif_structure"_w1252.c_str());
  publier_champ(g2(7), "Clé_identif_structure"_w1252.c_str());
  publier_champ(g2(8), "Raison_sociale_structure");
  // The card gives the speciality as a number ("1"); table Special files it on two digits ("01").
  publier_code(g2(14), "Code_spécialité"_w1252.c_str(), "Special", "Spécialité"_w1252.c_str(),
               P::kLesDeux, 16, [](const std::string& v) { return v.size() == 1 ? "0" + v : v; });
  // From here on the labels go to Praticien.par alone, while the codes still go to both places.
  publier_code(g2(13), "Code_convention", "Codeconv", "Convention", P::kPar, 17);
  publier_code(g2(15), "Code_zone_tarifaire", "Codezntr", "Zone_tarifaire", P::kPar, 18);
  publier_code(g2(16), "Code_zone_IK", "Codeznik", "Zone_IK", P::kPar, 19);
  publier_code(g2(17), "Code_agrément_1"_w1252.c_str(), "Codeagr1", "Agrément_1"_w1252.c_str(),
               P::kPar, 0);
  publier_champ(g2(18), "Code_agrément_2"_w1252.c_str());
  publier_champ(g2(19), "Code_agrément_3"_w1252.c_str());
  publier_champ(g2(20), "Habilitation_Facture");
  publier_champ(g2(21), "Habilitation_Lot");
  const ChampPS type_carte = g1(1);
  publier_champ(type_carte, "Type_carte");
  publier_champ(g1(8), "Cat_carte");

  // Deleted first, because the write below is skipped when fields 2 and 3 are both empty and the
  // former card's number would otherwise remain.
  WritePrivateProfileString("PS", "ADELI", nullptr, profil());
  const std::string adeli = g1(2).valeur + g1(3).valeur;
  if (!adeli.empty()) {
    p.ecrire("ADELI", adeli, P::kLesDeux);
    AfficherChampPanneau(fenetre, 915, adeli.c_str());
    tracer("\nNuméro d'identification nationale : "_w1252.c_str() + adeli);
  }

  const ChampPS numero = g2(9), cle = g2(10);
  if (numero.present) {
    p.ecrire("Numéro"_w1252.c_str(), numero.valeur, P::kLesDeux);
    if (cle.present) {
      // A CPE card bills only when its invoice habilitation says so, and only when the
      // workstation counts that habilitation.
      char habilitation = '0';
      const ChampPS h = g2(20);
      if (Ini_LireOuiNon(Ini_SectionParametres(), "CPE_FR_comme_CPS", 0, profil()) != 0 &&
          h.present)
        habilitation = h.valeur.empty() ? '0' : h.valeur[0];
      const std::string identifiant = numero.valeur + cle.valeur;
      // `habilitation` stays '0' when the setting is off or field 20 is absent or empty. A type
      // "2" card then loses `Identifiant`, so the former card's value is not billed under. With
      // the setting on and field 20 at "1", the identifier is written as for the other types.
      if (type_carte.valeur == "2" && habilitation == '0') {
        WritePrivateProfileString("PS", "Identifiant", nullptr, profil());
      } else {
        p.ecrire("Identifiant", identifiant, P::kProfil);
        p.ecrire("Identifiant_Compte", identifiant, P::kProfil);
      }
      AfficherChampPanneau(fenetre, 15, identifiant.c_str());
      p.ecrire("Clé"_w1252.c_str(), cle.valeur, P::kLesDeux);
      tracer("\nNuméro d'identification de facturation : "_w1252.c_str() + identifiant);
    }
  }

  // The previous card may have been used for a replacement, so its two keys go before the fields
  // of this one are looked at.
  WritePrivateProfileString("PS", "Numéro_RP"_w1252.c_str(), nullptr, profil());
  WritePrivateProfileString("PS", "Clé_RP"_w1252.c_str(), nullptr, profil());
  const ChampPS numero_rp = g2(11);
  // Tests the value, not the presence: an empty field 11 also means there is no replacement.
  if (!numero_rp.valeur.empty()) {
    p.ecrire("Numéro_RP"_w1252.c_str(), numero_rp.valeur, P::kLesDeux);
    publier_champ(g2(12), "Clé_RP"_w1252.c_str());
    // PreparerLectureCPS deletes these origin keys before a read, so the name found here does not
    // date from an earlier card.
    const std::string nom_rp = Ini_LireCle("PS", "Nom_origine", "", profil());
    const std::string prenom_rp = Ini_LireCle("PS", "Prénom_origine"_w1252.c_str(), "", profil());
    if (!nom_rp.empty()) p.ecrire("Nom_RP", nom_rp, P::kPar);
    if (!prenom_rp.empty()) p.ecrire("Prénom_RP"_w1252.c_str(), prenom_rp, P::kPar);
  }
  AfficherChampPanneau(fenetre, 0, "");
}

// Step 14: the titular's own card ends the replacement session he was billed in.
void fin_remplacement(int64_t fenetre, int32_t n, const uint8_t* zone, uint64_t utilise) {
  // A replacing practitioner's card must leave the session open; only the titular's own situation
  // goes on to the question.
  if (EstSituationRemplacant(n, zone, utilise) != 0) return;
  const std::string numero = texte(zone, utilise, kGroupeSituation, n, 9);
  if (numero.empty()) return;
  // [Remplacement] is keyed by the titular's billing number without its key. No entry means no
  // session to end, and the user is not asked.
  const std::string valeur = Ini_LireCle("Remplacement", numero.c_str(), "", profil(), 9);
  if (valeur.empty()) return;
  const std::string question =
      "Voulez-vous mettre fin à la session du PS N° : "_w1252.c_str() + valeur + " ?";
  // Any answer other than 2 keeps the session and its entry.
  if (BoiteMessage(fenetre, question.c_str(), "Session de remplacement activée"_w1252.c_str(),
                   0x10 | 0x20 | 0x80) != 2)
    return;
  WritePrivateProfileString("Remplacement", numero.c_str(), nullptr, profil());
  ServicesPraticiens_EnPlace().SupprimerTitulaire(valeur.c_str(), numero.c_str());
}

std::string chemin_praticien_par() {
  char par[1024];
  Chemin_FichierInterface("Praticien.par", par, sizeof par);
  return par;
}

}  // namespace

// Counts upwards from 1 while field 1 is there, so a gap ends the count: situations 1, 2 and 4
// give 2. A null or empty zone gives 0.
int32_t NombreSituationsPS(const uint8_t* zone, uint64_t utilise) {
  int32_t n = 0;
  while (champ(zone, utilise, kGroupeSituation, n + 1, 1).present) ++n;
  return n;
}

// -------------------------------------------------------------------------------------------
// Texts.

namespace {

struct Identite {
  std::string nom, numero, cle, idnat;
};
// The number and key come from the stored rank, not from an argument, so the choice must have
// written `Situation` before these texts are asked for.
Identite identite(const uint8_t* zone, uint64_t utilise) {
  const int32_t n = situation_courante();
  return {majuscules_filtrees(texte(zone, utilise, kGroupeTitulaire, 1, 6)),
          texte(zone, utilise, kGroupeSituation, n, 9),
          texte(zone, utilise, kGroupeSituation, n, 10),
          texte(zone, utilise, kGroupeTitulaire, 1, 3)};
}

}  // namespace

// Name, slash, number and key, as "DURAND/123456782". Returns the length, 0 when the zone is empty
// or the text does not fit.
int32_t TextePS(const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille) {
  if (zone == nullptr || utilise == 0) return copier_sortie({}, sortie, taille);
  const Identite i = identite(zone, utilise);
  return copier_sortie(i.nom + "/" + i.numero + i.cle, sortie, taille);
}

// Same parts as TextePS but joined with "_", because the result becomes part of a file name:
// "DURAND_123456782". If either part is refused as a plain name, the output is empty and the
// result 0.
int32_t NomDossierPS(const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille) {
  if (zone == nullptr || utilise == 0) return copier_sortie({}, sortie, taille);
  const Identite i = identite(zone, utilise);
  // A record name: both parts must be plain names.
  if (!NomPraticienSur(i.nom) || !NomPraticienSur(i.numero + i.cle))
    return copier_sortie({}, sortie, taille);
  return copier_sortie(i.nom + "_" + i.numero + i.cle, sortie, taille);
}

int32_t NumeroFacturationPS(const uint8_t* zone, uint64_t utilise, char* sortie,
                            std::size_t taille) {
  if (zone == nullptr || utilise == 0) return copier_sortie({}, sortie, taille);
  const Identite i = identite(zone, utilise);
  return copier_sortie(i.numero + i.cle, sortie, taille);
}

// Returns 20 in all cases, so the result does not prove that a text was written: with an empty
// zone `sortie` is left as it was, and a buffer under 21 bytes receives an empty text.
int32_t IdentifiantPS(const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille) {
  if (zone == nullptr || utilise == 0) return static_cast<int32_t>(kTailleIdentifiant);
  const Identite i = identite(zone, utilise);
  std::string id = i.numero + i.cle + i.idnat;
  // Pads or cuts in one step. Number and key "123456782" with a nine-character national identifier
  // make 18 characters, so two '0' are added.
  id.resize(kTailleIdentifiant, '0');
  copier_sortie(id, sortie, taille);
  return static_cast<int32_t>(kTailleIdentifiant);
}

// Turns the text form into the record form: "DURAND/123456782" gives "DURAND_123456782". What
// follows a second slash is ignored; without any slash, or with a part refused as a plain name,
// the result is empty.
std::string NomDossierPSDepuisTexte(const std::string& t) {
  const std::size_t a = t.find('/');
  if (a == std::string::npos) return {};
  const std::size_t b = t.find('/', a + 1);
  const std::string nom = t.substr(0, a);
  const std::string numero = t.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (!NomPraticienSur(nom) || !NomPraticienSur(numero)) return {};
  return nom + "_" + numero;
}

namespace {

std::string lire_brouille(const char* fichier, const char* cle) {
  char t[256] = {};
  Ini_LireBrouille("PS", cle, "", t, sizeof t, fichier);
  return t;
}

}  // namespace

// Name, number with key, and ADELI, separated by "_". A key missing from the record leaves its
// part empty but keeps the separators.
std::string TexteIndexPS(const char* fichier) {
  return lire_brouille(fichier, "Nom") + "_" + lire_brouille(fichier, "Numero") +
         lire_brouille(fichier, "Cle") + "_" + lire_brouille(fichier, "ADELI");
}

std::string IdentifiantPSDossier(const char* fichier) {
  std::string adeli = lire_brouille(fichier, "ADELI");
  // `ADELI` is published as field 2 followed by field 3, while IdentifiantPS uses field 3 alone.
  // Dropping the first character gives the same identifier for a record as for its card when field
  // 2 is one character long.
  if (!adeli.empty()) adeli.erase(0, 1);
  std::string id = lire_brouille(fichier, "Numero") + lire_brouille(fichier, "Cle") + adeli;
  id.resize(kTailleIdentifiant, '0');
  return id;
}

// -------------------------------------------------------------------------------------------
// Preparation of a read.

int32_t PreparerLectureCPS(int32_t cas, int64_t, char* ressource_ps, char* ressource_lecteur,
                           char* code) {
  DefinirCasSimulation(cas);
  Pcsc_ControlerRessources();
  // Both resource buffers must have room for the 64 bytes announced here.
  LireRessourcePS(ressource_ps, 64, profil());
  LireRessourceLecteur(ressource_lecteur, 64, profil());
  // With a null `code` the caller wants no code handling at all. Otherwise the buffer must hold at
  // least 13 bytes, as the wipe below clears that many.
  if (code != nullptr) {
    if (code[0] == '\0') {
      const std::string au_lecteur =
          Ini_LireCle(Ini_SectionParametres(), "Code_au_lecteur", "N", profil(), 8);
      // "L" only serves to skip the question to the user just below. Not being four digits, it is
      // then wiped, and the empty code leaves the reader to ask.
      if (!au_lecteur.empty() && (au_lecteur[0] == 'O' || au_lecteur[0] == 'o')) {
        code[0] = 'L';
        code[1] = '\0';
      }
    }
    if (code[0] == '\0') SaisirCodePorteurCPS(0, code);
    // Only four digits are given to the card; anything else leaves the reader to ask.
    const bool quatre = std::strlen(code) == 4 &&
                        std::all_of(code, code + 4, [](char c) {
                          return std::isdigit(static_cast<unsigned char>(c)) != 0;
                        });
    if (!quatre) {
      // Written through a volatile pointer so that the compiler keeps the clearing, and over the
      // whole buffer so that no digit of a rejected code stays in memory.
      volatile char* v = code;
      for (std::size_t i = 0; i < 13; ++i) v[i] = '\0';
    }
  }
  // The original names belong to one card read; left in place, they would be published as those of
  // the next replacing practitioner.
  for (const char* cle : {"Nom_origine", "Prénom_origine"_w1252.c_str(), "Idnat_origine"})
    WritePrivateProfileString("PS", cle, nullptr, profil());
  return 0;
}

// -------------------------------------------------------------------------------------------
// Health-centre completion from CS.par.

int32_t CompleterSituationCS(int64_t, int32_t n, uint8_t* zone, uint64_t capacite,
                             uint64_t utilise) {
  char application[1024];
  Chemin_Application(application, sizeof application);
  const std::string cs = std::string(application) + "CS.par";
  // Without CS.par the card's own codes stand and the length is returned unchanged.
  if (!FichierExiste(cs.c_str())) return static_cast<int32_t>(utilise);
  // The practitioner's section: by billing number, else by ADELI, else by record name.
  std::string section = Ini_LireCle("PS", "Numéro"_w1252.c_str(), "", profil(), 32);
  // A section counts as found when it has a `Code_convention`. `Numéro` and `ADELI` are read from
  // the main profile, which is why ChoisirSituationPS writes them there before calling this
  // function.
  if (Ini_LireCle(section.c_str(), "Code_convention", "", cs.c_str()).empty()) {
    section = Ini_LireCle("PS", "ADELI", "", profil(), 32);
    std::replace(section.begin(), section.end(), '/', '.');
    if (section.empty()) {
      char nom[128] = {};
      NomDossierPS(zone, utilise, nom, sizeof nom);
      section = nom;
      // Drops the last character of the record name: with a one-digit key, "DURAND_123456782"
      // gives the section "DURAND_12345678".
      if (!section.empty()) section.pop_back();
    }
  }
  // A missing key reads as 0, which the first three codes below take as "keep the card's value".
  const auto entier = [&](const char* cle) {
    return static_cast<int32_t>(GetPrivateProfileInt(section.c_str(), cle, 0, cs.c_str()));
  };
  const auto deux_chiffres = [](int32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d", v);
    return std::string(t);
  };
  // The four codes go in together or not at all: they are set on a copy with room to spare,
  // and the copy replaces the zone only when it fits its capacity. A situation half completed
  // from the centre would bill under a mix of the card's codes and the centre's.
  const auto reecrite = ReglagesPS_ZoneReecrite(
      zone, capacite, utilise, "CompleterSituationCS",
      [&](uint8_t* copie, uint64_t capacite_copie, uint64_t u) {
        const auto remplacer = [&](int32_t f, const std::string& v) {
          u += KOB_Replace_field(kGroupeSituation, n, f, copie, capacite_copie, u, v.data(),
                                 v.size());
        };
        // Written without padding, as is the tariff zone, whereas the speciality and the IK zone
        // take two digits: 1 gives "01".
        if (const int32_t c = entier("Code_convention"); c > 0) remplacer(13, std::to_string(c));
        if (const int32_t s = entier("Code_spécialité"_w1252.c_str()); s > 0)
          remplacer(14, deux_chiffres(s));
        if (const int32_t z = entier("Code_zone_tarifaire"); z > 0)
          remplacer(15, std::to_string(z));
        // Here 0 is a value like the others and is written as "00", which also happens when the
        // key is missing. Only 9 keeps the card's code.
        if (const int32_t ik = entier("Code_zone_IK"); ik != 9) remplacer(16, deux_chiffres(ik));
        return u;
      });
  if (!reecrite) return static_cast<int32_t>(utilise);
  std::memcpy(zone, reecrite->data(), reecrite->size());
  return static_cast<int32_t>(reecrite->size());
}

// -------------------------------------------------------------------------------------------
// The situation choice.

int32_t EcrireSituationPS(int32_t n, int32_t simple, const char* fichier, const uint8_t* zone,
                          uint64_t utilise) {
  // Each situation gets its own section of the file, "PS_1", "PS_2" and so on, with the titular's
  // fields repeated in each. A host can thus read the situations that were not chosen.
  const std::string section = "PS_" + std::to_string(n);
  const auto ecrire = [&](const char* cle, const ChampPS& c) {
    if (!c.present) return;
    const std::string k = simple != 0 ? cle_simple(cle) : std::string(cle);
    WritePrivateProfileString(section.c_str(), k.c_str(), c.valeur.c_str(), fichier);
  };
  const auto g1 = [&](int32_t f) { return champ(zone, utilise, kGroupeTitulaire, 1, f); };
  const auto g2 = [&](int32_t f) { return champ(zone, utilise, kGroupeSituation, n, f); };
  ecrire("Type_carte", g1(1));
  ecrire("Code_civilité"_w1252.c_str(), g1(5));
  ecrire("Nom", g1(6));
  ecrire("Prénom"_w1252.c_str(), g1(7));
  ChampPS numero_situation = g2(1);
  if (numero_situation.present && !numero_situation.valeur.empty())
    numero_situation.valeur =
        std::to_string(static_cast<unsigned char>(numero_situation.valeur[0]));
  ecrire("Numéro_situation"_w1252.c_str(), numero_situation);
  ecrire("Mode_exercice", g2(2));
  ecrire("Secteur_activité"_w1252.c_str(), g2(4));
  ecrire("Type_identif_structure", g2(5));
  ecrire("Numéro_identif_structure"_w1252.c_str(), g2(6));
  ecrire("Clé_identif_structure"_w1252.c_str(), g2(7));
  ecrire("Raison_sociale_structure", g2(8));
  ecrire("Code_spécialité"_w1252.c_str(), g2(14));
  ecrire("Code_convention", g2(13));
  ecrire("Code_zone_tarifaire", g2(15));
  ecrire("Code_zone_IK", g2(16));
  ecrire("Code_agrément_1"_w1252.c_str(), g2(17));
  ecrire("Code_agrément_2"_w1252.c_str(), g2(18));
  ecrire("Code_agrément_3"_w1252.c_str(), g2(19));
  ecrire("Habilitation_Facture", g2(20));
  ecrire("Habilitation_Lot", g2(21));
  // Field 3 decides: field 2 alone does not create the key here, while publier writes it as soon
  // as one of the two is filled.
  const std::string idnat = g1(3).valeur;
  if (!idnat.empty()) ecrire("ADELI", {true, g1(2).valeur + idnat});
  ecrire("Numéro"_w1252.c_str(), g2(9));
  ecrire("Clé"_w1252.c_str(), g2(10));
  if (!g2(11).valeur.empty()) {
    ecrire("Numéro_RP"_w1252.c_str(), g2(11));
    ecrire("Clé_RP"_w1252.c_str(), g2(12));
  }
  return 0;
}

int32_t ChoisirSituationPS(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                           uint64_t* utilise) {
  if (utilise == nullptr) return 1;
  // The steps work on this copy of the length, and the caller's is updated at the end. When the
  // requested situation is not found, it therefore stays as it was. A null zone is treated as an
  // empty one.
  uint64_t u = zone != nullptr ? *utilise : 0;
  Publication p;
  p.simple = version_praticien_par() != 0;
  p.par = chemin_praticien_par();

  const int32_t nombre = NombreSituationsPS(zone, u);
  if (nombre > 0) filtrer_structures(zone, u, nombre);
  bool trouve = true;
  const int32_t n = choisir_rang(fenetre, zone, u, nombre, &trouve);
  if (!trouve) return 1;
  // Comes before the steps below because TextePS and NomDossierPS find the situation through this
  // key; written later, they would describe the previous card.
  WritePrivateProfileString("PS", "Situation", std::to_string(n).c_str(), profil());

  if (nombre > 0 && OptionConstruction(kOptionCentreSante) &&
      EstSituationCentreSante(n, zone, u) != 0) {
    // Written ahead of the publication because CompleterSituationCS looks up its section of CS.par
    // by these two values.
    WritePrivateProfileString("PS", "Numéro"_w1252.c_str(),
                              texte(zone, u, kGroupeSituation, n, 9).c_str(), profil());
    WritePrivateProfileString(
        "PS", "ADELI",
        (texte(zone, u, kGroupeTitulaire, 1, 2) + texte(zone, u, kGroupeTitulaire, 1, 3)).c_str(),
        profil());
    u = static_cast<uint64_t>(CompleterSituationCS(fenetre, n, zone, capacite, u));
    tracer_zone(zone, u);
  }
  if (nombre > 0 && OptionConstruction(kOptionFournisseurs) &&
      EstSituationFournisseur(n, zone, u) != 0) {
    WritePrivateProfileString("PS", "Numéro"_w1252.c_str(),
                              texte(zone, u, kGroupeSituation, n, 9).c_str(), profil());
    u = ServicesPraticiens_EnPlace().CompleterSituationFournisseur(fenetre, n, zone, capacite, u);
    tracer_zone(zone, u);
  }
  // After the two completions, since it tests the speciality in field 14, which CS.par may just
  // have replaced.
  if (nombre > 0) remplacement(fenetre, n, zone, capacite, &u);

  // Praticien.par starts empty for each choice. Absent fields write nothing, so keys of the former
  // practitioner would otherwise survive in it.
  recreer_fichier_prive(p.par.c_str());
  char cle[256] = {};
  if (TextePS(zone, u, cle, sizeof cle) > 0) p.ecrire("Clé_praticien"_w1252.c_str(), cle, Publication::kPar);
  publier(fenetre, p, n, zone, u);
  for (int32_t s = 1; s <= nombre; ++s)
    EcrireSituationPS(s, p.simple ? 1 : 0, p.par.c_str(), zone, u);
  // The keys written so far may still be in the profile engine's memory; they must be in the file
  // before the record is saved and the XML form made from it.
  Ini_ViderSiModifie(p.par.c_str());
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Enregistre_Praticiens", 0, profil()) != 0)
    ServicesPraticiens_EnPlace().EnregistrerDossierPS(fenetre, zone, u);
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0)
    ConvertirParEnXML(p.par.c_str());

  // The verdict is only kept for the return value: the steps that follow run whether the
  // practitioner is admitted or not.
  const int32_t refus = VerifierAdmissionPS(fenetre, n, zone, u);
  if (nombre > 0) fin_remplacement(fenetre, n, zone, u);
  PreparerRepertoiresPS();
  PreparerTablesAMCPS();
  *utilise = u;
  return refus;
}

// -------------------------------------------------------------------------------------------
// Auxiliary card, installation dialog, CPS information objects.

int32_t LireCartePSAuxiliaire(int64_t fenetre, const uint8_t* zone, uint64_t utilise) {
  // The auxiliary card goes to [PS_Aux], so the practitioner published in [PS] stays in place.
  // With a single situation, rank 1 is taken without looking at the parameter.
  const int32_t nombre = NombreSituationsPS(zone, utilise);
  int32_t rang = 1;
  if (nombre >= 2) {
    const char* s = std::strchr(szParam_KOB, 'S');
    if (s != nullptr) {
      // One digit is read and nine-digit numbers are not matched as in choisir_rang: "S2" gives 2,
      // and "S123456782" gives 1. A character that is not a digit gives 0, raised to 1 below.
      rang = std::isdigit(static_cast<unsigned char>(s[1])) ? s[1] - '0' : 0;
    } else {
      // The resource dialog confirms at once: its initial 1 is read back.
      Dlg_Effacer();
      Dlg_FenetreParente(OptionConstruction(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) ? 0
                                                                                        : fenetre);
      Dlg_Entiers(1, 700);
      Dlg_Entier(0, 1, 0);
      Dlg_ExecuterRessource(fenetre, 0);
      Dlg_LireEntier(0, &rang);
      Dlg_Effacer();
    }
    if (rang <= 0) rang = 1;
    if (rang > nombre) rang = nombre;
  }
  // Nothing was read: [PS_Aux] keeps its content and the result is still 0.
  if (zone == nullptr || utilise == 0) return 0;
  const auto g1 = [&](int32_t f) { return texte(zone, utilise, kGroupeTitulaire, 1, f); };
  const auto g2 = [&](int32_t f) { return texte(zone, utilise, kGroupeSituation, rang, f); };
  // Takes plain texts, so an absent field is written as an empty value and replaces the one of the
  // former auxiliary card. `ADELI` alone is deleted instead when the card lacks it.
  const auto ecrire = [&](const char* cle, const std::string& v) {
    WritePrivateProfileString("PS_Aux", cle, v.c_str(), profil());
  };
  ecrire("Nom", g1(6));
  ecrire("Prénom"_w1252.c_str(), g1(7));
  ecrire("Mode_exercice", g2(2));
  WritePrivateProfileString("PS_Aux", "ADELI", nullptr, profil());
  if (const std::string adeli = g1(2) + g1(3); !adeli.empty()) ecrire("ADELI", adeli);
  ecrire("Numéro"_w1252.c_str(), g2(9));
  ecrire("Clé"_w1252.c_str(), g2(10));
  ecrire("Code_spécialité"_w1252.c_str(), g2(14));
  ecrire("Code_convention", g2(13));
  ecrire("Code_zone_tarifaire", g2(15));
  ecrire("Code_zone_IK", g2(16));
  ecrire("Code_agrément_1"_w1252.c_str(), g2(17));
  ecrire("Code_agrément_2"_w1252.c_str(), g2(18));
  ecrire("Code_agrément_3"_w1252.c_str(), g2(19));
  return 0;
}

namespace {

int32_t garder_installation(int64_t, int32_t, char**, int32_t, int32_t b_declare,
                            int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
                            int32_t* i_valeurs, int32_t i_nombre, int32_t, double*, int32_t,
                            int32_t d_declare, int64_t* d_valeurs, int32_t d_nombre) {
  // A kind of control that is not declared, or comes with no value, gives 0, so element 0 is read
  // only where it exists.
  EtatChoix& e = etat_choix();
  e.caisse = i_declare != 0 && i_nombre > 0 ? i_valeurs[0] : 0;
  e.date = d_declare != 0 && d_nombre > 0 ? d_valeurs[0] : 0;
  e.zone = b_declare != 0 && b_nombre > 0 ? b_valeurs[0] : 0;
  return 1;
}

}  // namespace

int32_t ParametrerInstallationPS(int64_t fenetre) {
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Titre("Paramétrer l'installation du PS"_w1252.c_str());
  Dlg_Taille(160, 84);
  Dlg_Textes(2);
  Dlg_Entiers(1, 700);
  Dlg_Dates(1, 900);
  Dlg_Cases(1, 600);
  Dlg_Texte(0, "N° caisse du PS :"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 64, 8);
  Dlg_Entier(0, static_cast<int32_t>(GetPrivateProfileInt("PS", "Caisse", 0, profil())), 0);
  Dlg_EntierControle(0, ChaineVersEntierTroisChiffres);
  Dlg_EntierPosition(0, 80, 6, 20, 12, 1);
  Dlg_Texte(1, "Date d'installation :");
  Dlg_TextePosition(1, 10, 28, 64, 8);
  const std::string installation = Ini_LireCle("PS", "Date_installation", "", profil(), 16);
  // The profile keeps the date as JJMMAA and the dialog takes it as the number AAAAMMJJ. It stays
  // 0 when none is stored.
  int64_t date = 0;
  if (!installation.empty()) {
    char aaaammjj[16] = {};
    DateJJMMAAVersAAAAMMJJ(installation.c_str(), aaaammjj);
    date = std::strtoll(aaaammjj, nullptr, 10);
  }
  Dlg_Date(0, date, 1);
  Dlg_DateObligatoire(0, 1);
  Dlg_DatePosition(0, 92, 26, 13, 12, 2);
  // Any text in `Zone` checks the box; unchecking it deletes the key on the way out.
  Dlg_Case(0, Ini_LireCle("PS", "Zone", "", profil()).empty() ? 0 : 1);
  Dlg_CasePosition(0, " En zone sous médicalisée"_w1252.c_str(), 10, 46, 120, 15, 3);
  Dlg_SurValidation(garder_installation);
  // Without validation nothing is written, and the 0 lets the command tell its host so.
  if (Dlg_Executer("Paramétrer l'installation du PS"_w1252.c_str(), fenetre) == 0) return 0;
  const EtatChoix& e = etat_choix();
  char caisse[16];
  // Three digits are kept, leading zeros included: 12 is stored as "012".
  std::snprintf(caisse, sizeof caisse, "%03d", e.caisse);
  WritePrivateProfileString("PS", "Caisse", caisse, profil());
  char aaaammjj[16], jjmmaa[16] = {};
  // Back to the stored form: 20240315 is written as "150324".
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(e.date));
  DateAAAAMMJJVersJJMMAA(aaaammjj, jjmmaa);
  WritePrivateProfileString("PS", "Date_installation", jjmmaa, profil());
  WritePrivateProfileString("PS", "Zone", e.zone != 0 ? "sous_médicalisée"_w1252.c_str() : nullptr,
                            profil());
  return 1;
}

namespace {

int32_t lire_infos_cps(const char* fichier) {
  static const char* const kCles[] = {"Spec_Ord", "Struct_Id_Nat", "Struct_Sect_Act"};
  // Cleared before anything can fail, so that a failed read does not leave the former card's
  // values under the new practitioner.
  for (const char* cle : kCles) WritePrivateProfileString("PS", cle, nullptr, profil());
  SessionCps* session = Cps_SessionCourante();
  if (session == nullptr || Cps_EtatSession(session) != 0) return 1;
  std::vector<uint8_t> tampon(1024);
  const auto publier = [&](const char* cle, const char* valeur) {
    WritePrivateProfileString("PS", cle, valeur, profil());
    if (fichier != nullptr && fichier[0] != '\0')
      WritePrivateProfileString("PS", cle, valeur, fichier);
  };
  char valeur[129];
  // Goes in as the room available and comes back as the length received, so it has to be set again
  // before the second read.
  uint16_t lg = static_cast<uint16_t>(tampon.size());
  const uint16_t r = Cps_LireInfos(session, &lg, tampon.data());
  char ligne[64];
  std::snprintf(ligne, sizeof ligne, "Crypto_LireInfoPS : %4.4X h\n", r);
  tracer(ligne);
  if (r != 0) return 1;
  // The reported length is held to the buffer, so the tag search cannot run past its end.
  std::size_t utile = std::min<std::size_t>(lg, tampon.size());
  // A missing tag is not a failure: its key simply stays deleted.
  if (Cps_ValeurTLV(tampon.data(), utile, 0x85, valeur)) publier(kCles[0], valeur);
  lg = static_cast<uint16_t>(tampon.size());
  // Asks for the activity of the stored rank, so the situation must have been chosen before this
  // runs.
  const uint16_t a = Cps_LireActivite(session, situation_courante(), &lg, tampon.data());
  std::snprintf(ligne, sizeof ligne, "Crypto_SitExPS : %4.4X h\n", a);
  tracer(ligne);
  // The first value, already published, stays even though the result is 1.
  if (a != 0) return 1;
  utile = std::min<std::size_t>(lg, tampon.size());
  if (Cps_ValeurTLV(tampon.data(), utile, 0x85, valeur)) publier(kCles[1], valeur);
  if (Cps_ValeurTLV(tampon.data(), utile, 0x86, valeur)) publier(kCles[2], valeur);
  return 0;
}

}  // namespace

int32_t LireInfosCPS(const char* fichier) {
  // The result is held until the end because the XML form is made even when the card's information
  // could not be read.
  const int32_t r = lire_infos_cps(fichier);
  // The card's information ends the writing of the practitioner's flux, after the situation and
  // the card's serial number: its XML form is made from the whole file, so that it holds every
  // key the .par holds, an empty one included.
  if (fichier != nullptr && fichier[0] != '\0' &&
      Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) {
    Ini_ViderSiModifie(fichier);
    ConvertirParEnXML(fichier);
  }
  return r;
}

// -------------------------------------------------------------------------------------------
// Stored records.

namespace {

std::string dossier_base(const char* cle) {
  std::string d = RepertoireCharge_Lire(cle);
  if (d.empty()) {
    char application[1024];
    Chemin_Application(application, sizeof application);
    // Joined without a separator, so the application folder must end with one. The final slash of
    // either form is removed below because callers add their own.
    d = std::string(application) + cle;
  }
  if (!d.empty() && d.back() == '/') d.pop_back();
  return d;
}

// The record copied into the interface file, which is made anew for its owner alone.
int32_t charger(const std::string& base, const std::string& nom, const char* interface) {
  const std::string dossier = base + "/" + nom;
  // All checks come before the interface file is recreated, so a refused or missing record leaves
  // the previous one untouched. The name must be a simple one and the path stay under the base
  // folder, since both derive from a text given by the caller.
  if (!Chemin_NomSimple(nom.c_str()) || !thelvane::runtime::chemin_sous(base, dossier) ||
      !FichierExiste(dossier.c_str()))
    return 0;
  char cible[1024];
  Chemin_FichierInterface(interface, cible, sizeof cible);
  recreer_fichier_prive(cible);
  // Merging into a file just made empty amounts to a copy.
  Ini_Fusionner(cible, dossier.c_str());
  Ini_ViderSiModifie(cible);
  return 1;
}

}  // namespace

int32_t ChargerDossierPS(const char* t) {
  if (t == nullptr) return 0;
  const std::string texte_ps = t;
  const std::string base = dossier_base("PS");
  std::string nom;
  if (const std::string partie = NomDossierPSDepuisTexte(texte_ps); !partie.empty())
    nom = "PS_" + partie + ".par";
  // Second way in: a bare nine-character billing number, tried when the text gives no record name
  // or that record does not exist.
  if ((nom.empty() || !FichierExiste((base + "/" + nom).c_str())) && texte_ps.size() == 9 &&
      NomPraticienSur(texte_ps)) {
    char lignes[2][kTailleLigneListe];
    const std::string motif = "*_" + texte_ps + ".par";
    // Two slots are enough to notice a second match. The record is taken when it is the only one;
    // with two practitioners under one number, neither is loaded.
    if (ListerRepertoire(lignes, base.c_str(), 2, motif.c_str()) == 1) {
      const std::string trouve = lignes[0];
      const std::string seul = trouve.substr(trouve.find_last_of('/') + 1);
      // The pattern "*_<number>.par" also fits files of other kinds, so the prefix is checked on
      // the name once its folder is removed.
      if (seul.rfind("PS_", 0) == 0) nom = seul;
    }
  }
  if (nom.empty()) return 0;
  return charger(base, nom, "PS.par");
}

int32_t ChargerDossierPatient(const char* identifiant) {
  if (identifiant == nullptr || identifiant[0] == '\0') return 0;
  return charger(dossier_base("OB"), std::string("OB_") + identifiant + ".par", "OB.par");
}

// -------------------------------------------------------------------------------------------
// Installation.

namespace {

// "PS_<text>.par" or "OB_<id>.par", as the card commands name the record.
std::string sans_cadre(const char* nom, const char* prefixe) {
  // "PS_DURAND/123456782.par" gives "DURAND/123456782". The length test keeps prefix and ending
  // from overlapping. A null name, another frame or nothing inside it gives an empty text, which
  // the callers take as a failure.
  std::string s = nom != nullptr ? nom : "";
  if (s.rfind(prefixe, 0) != 0 || s.size() < std::strlen(prefixe) + 4 ||
      s.compare(s.size() - 4, 4, ".par") != 0)
    return {};
  return s.substr(std::strlen(prefixe), s.size() - std::strlen(prefixe) - 4);
}

// A command runs inside a server's request handler: nothing it raises may leave it.
template <void (*Commande)(int64_t)>
void sans_exception(int64_t fenetre, CodeCommande) noexcept {
  try {
    Commande(fenetre);
  } catch (...) {
    // Reporting can itself raise, for instance when memory is short, and an exception leaving a
    // noexcept function would end the process.
    try {
      KOB_Err_Message(fenetre, "Erreur allocation", "Fonction Korum", kDrapeauErreur);
    } catch (...) {
    }
  }
}
void executant(int64_t fenetre) { DefinirPSExecutant(fenetre); }
// An escaped dialog wrote nothing: a host is answered that, never a success.
void installation(int64_t fenetre) {
  Commande_ConclureHote(fenetre, ParametrerInstallationPS(fenetre),
                        "Paramétrer l'installation du PS"_w1252.c_str());
}

}  // namespace

void Praticiens_Installer() {
  // Installing an empty set hands back the one in place. It is then completed and installed again,
  // so services set by others are kept. Until the second call the set is empty, so no card command
  // should run in between.
  ServicesCommandesCartes s = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  s.PS_PreparerLecture = PreparerLectureCPS;
  s.PS_ChoisirSituation = ChoisirSituationPS;
  s.PS_EcrireInfosCPS = LireInfosCPS;
  // The services answer 0 for success and 1 for failure, the reverse of ChargerDossierPS and
  // ChargerDossierPatient.
  s.PS_SelectionnerFichier = [](const char* nom) {
    const std::string texte_ps = sans_cadre(nom, "PS_");
    return !texte_ps.empty() && ChargerDossierPS(texte_ps.c_str()) != 0 ? 0 : 1;
  };
  s.Patient_SelectionnerFichier = [](const char* nom) {
    const std::string id = sans_cadre(nom, "OB_");
    return !id.empty() && ChargerDossierPatient(id.c_str()) != 0 ? 0 : 1;
  };
  s.PS_DefinirDepuisFluxPS = DefinirPraticien;
  s.PS_AuxiliaireValider = LireCartePSAuxiliaire;
  s.NumeroFacturationPS = [](const uint8_t* zone, uint64_t utilise, char* sortie,
                             std::size_t taille) {
    NumeroFacturationPS(zone, utilise, sortie, taille);
  };
  s.IdentifiantPS = [](const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille) {
    IdentifiantPS(zone, utilise, sortie, taille);
  };
  CommandesCartes_DefinirServices(s);
  Commande_DefinirGestionnaire(35, sans_exception<executant>);
  Commande_DefinirGestionnaire(113, sans_exception<installation>);
}
