/*
 * Keeps one profile file per patient, named after a 20-character identifier, and an index, OB.ind,
 * with one display line per patient. A save takes the identifier from the card zone, creates the
 * file for its owner alone if it is new, copies the flux into it and then adds it to the index.
 * Lists and the selection dialog read the index, which is rebuilt from the files when it is
 * missing; the history table can also be filled from the files directly. BasePatients_Installer
 * connects this to the program: command 9180 shows the history, a TLA service saves the
 * beneficiaries of a zone, and a page service loads the web list.
 */
#include "base_patients.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "identifiant_patient.h"
#include "index_base.h"
#include "pages_resultats.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "table_historique.h"
#include "tables_tab.h"
#include "tla.h"
#include "fichier_atomique.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;

// Longest value read from a profile, without the terminating zero: the buffers are one character
// larger.
constexpr std::size_t kTailleValeur = 255;
// TextePatientBase cuts its display text at this length.
constexpr std::size_t kTailleTexteBase = 127;
constexpr std::size_t kTailleIdentifiant = index_base::kTailleIdentifiant;
constexpr int32_t kChampPanneauMessage = 2;  // the status panel's message field

const char* profil() { return Chemin_ProfilPrincipal(); }

void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

// The accented section names in Windows-1252 bytes, the form in which they are looked up in the
// flux.
std::string b_acc() { return "Bénéficiaire"_w1252.c_str(); }
std::string a_acc() { return "Assuré"_w1252.c_str(); }
std::string m_acc() { return "Médico_administratif"_w1252.c_str(); }

// The key reading rule of the flux files: the accented section and key first with an empty
// default, then the unaccented ones with that result as default, so that the unaccented form
// wins.
std::string lire_paire(const std::string& section_acc, const char* section, const char* cle_acc,
                       const char* cle, const char* flux) {
  char v[kTailleValeur + 1];
  GetPrivateProfileString(section_acc.c_str(), cle_acc, "", v, sizeof v, flux);
  // Copied out because v receives the second reading while its present content serves as the
  // default. With Prénom=A and Prenom=B the result is B; with Prénom=A alone it is A.
  std::string accentue = v;
  GetPrivateProfileString(section, cle, accentue.c_str(), v, sizeof v, flux);
  return v;
}

std::string lire_brouille(const char* section, const char* cle, const char* fichier,
                          std::size_t taille = kTailleValeur) {
  // One character more than the longest value, for the terminating zero; the string is then cut at
  // the first zero so that its size is that of the text.
  std::string v(taille + 1, '\0');
  Ini_LireBrouille(section, cle, "", v.data(), static_cast<uint32_t>(v.size()), fichier);
  v.resize(std::strlen(v.c_str()));
  return v;
}

// A base file is made for its owner alone before the profile engine first writes it (the
// engine keeps the mode of a file it rewrites).
bool creer_fichier_prive(const std::string& chemin) {
  // O_EXCL makes the call fail when the name already exists, even as a symbolic link, so true
  // means that this call created the file. It is left empty, for the profile engine to fill.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string nom_fichier(const std::string& chemin) {
  const std::size_t p = chemin.rfind('/');
  return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

std::string joindre(const std::string& dossier, const std::string& nom) {
  // An empty directory gives the bare name, not a path at the root of the file system.
  return dossier.empty() ? nom : dossier + "/" + nom;
}

// "OB_" + 20 characters + '.'.
bool nom_canonique(const std::string& nom) {
  // The size is tested first so that the position of the dot exists. The 20 characters themselves
  // are not checked.
  return nom.size() > 3 + kTailleIdentifiant && nom.compare(0, 3, "OB_") == 0 &&
         nom[3 + kTailleIdentifiant] == '.';
}

using index_base::Entree;

// Cells of a display text after the identifier: name '_' first name '_' birth date '-' twin
// rank '_' NIR.
std::vector<std::string> cellules(std::string_view identifiant, std::string_view texte,
                                  bool a_texte) {
  // There are six cells whatever the text holds, so callers can index them without a test. A text
  // that lacks a separator puts its remainder in the current cell and leaves the next ones empty:
  // "NOM_PAUL" gives NOM in cell 1, PAUL in cell 2 and nothing in cells 3 to 5.
  std::vector<std::string> c(6);
  c[0] = std::string(identifiant);
  if (!a_texte) return c;
  const char separateurs[] = {'_', '_', '-', '_'};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t s = texte.find(separateurs[i], pos);
    if (s == std::string_view::npos) {
      c[static_cast<std::size_t>(i) + 1] = std::string(texte.substr(pos));
      return c;
    }
    c[static_cast<std::size_t>(i) + 1] = std::string(texte.substr(pos, s - pos));
    pos = s + 1;
  }
  c[5] = std::string(texte.substr(pos));
  return c;
}

int32_t rang_selectionne() {
  // A missing rank reads as 1, and zero or a negative value is brought back to 1, because the
  // occurrences of a zone are counted from 1.
  const int32_t r = static_cast<int32_t>(GetPrivateProfileInt(b_acc().c_str(), "Rang", 1, profil()));
  return r < 1 ? 1 : r;
}

// Rank 0 stands for the beneficiary selected in the main profile. The result is empty for an empty
// zone or when the identifier cannot be computed, and the callers must test for that before
// building a file name.
std::string identifiant_zone(const uint8_t* zone, uint64_t utilise, int32_t rang = 0) {
  char insc[kTailleIdentifiant + 1] = {};
  if (zone == nullptr || utilise == 0 ||
      IdentifiantPatientRang(rang > 0 ? rang : rang_selectionne(), zone, utilise, insc,
                             sizeof insc) == 0)
    return {};
  return insc;
}

// The copy of the flux's patient record into the base file, in the order of the base file's
// table.
void copier_cles(const char* flux, const char* base) {
  const std::string b = b_acc(), a = a_acc(), m = m_acc();
  auto lb = [&](const char* acc, const char* cle) { return lire_paire(b, "Beneficiaire", acc, cle, flux); };
  auto la = [&](const char* acc, const char* cle) { return lire_paire(a, "Assure", acc, cle, flux); };
  auto lm = [&](const char* acc, const char* cle) {
    return lire_paire(m, "Medico_administratif", acc, cle, flux);
  };
  // Identity values go through the scrambled writing and must be read back with lire_brouille; the
  // values written by clair are read with the ordinary profile calls. Moving a key from one to the
  // other means changing its readers too.
  auto brouille = [&](const char* section, const char* cle, const std::string& v) {
    Ini_EcrireBrouille(section, cle, v.c_str(), base);
  };
  auto clair = [&](const char* section, const char* cle, const std::string& v) {
    WritePrivateProfileString(section, cle, v.c_str(), base);
  };
  // A null value removes the key, as in the Windows profile API.
  auto supprimer = [&](const char* section, const char* cle) {
    WritePrivateProfileString(section, cle, nullptr, base);
  };
  // A resave works on the existing file, so a value that the new flux no longer has must be
  // removed or the old one would stay.
  auto clair_ou_supprime = [&](const char* section, const char* cle, const std::string& v) {
    if (v.empty())
      supprimer(section, cle);
    else
      clair(section, cle, v);
  };

  // These five keys are written even when empty: the flux replaces the recorded identity as a
  // whole.
  brouille("Beneficiaire", "Nom", lb("Nom", "Nom"));
  brouille("Beneficiaire", "Prenom", lb("Prénom"_w1252.c_str(), "Prenom"));
  brouille("Beneficiaire", "Date_de_naissance", lb("Date_de_naissance", "Date_de_naissance"));
  brouille("Beneficiaire", "Rang_gemellaire", lb("Rang_gémellaire"_w1252.c_str(), "Rang_gemellaire"));
  brouille("Beneficiaire", "Qualite", lb("Qualité"_w1252.c_str(), "Qualite"));
  // Named strings, because the pairs of the loop hold pointers to them.
  const std::string numero_acc = "Numéro_individuel"_w1252.c_str();
  const std::string cle_acc = "Clé_individuel"_w1252.c_str();
  for (auto [acc, cle] : {std::pair{&numero_acc, "Numero_individuel"},
                          std::pair{&cle_acc, "Cle_individuel"}}) {
    const std::string v = lb(acc->c_str(), cle);
    if (v.empty())
      supprimer("Beneficiaire", cle);
    else
      brouille("Beneficiaire", cle, v);
  }
  const std::string prenom_acc = "Prénom"_w1252.c_str();
  const std::string rang_acc = "Rang_gémellaire"_w1252.c_str();
  const std::string nom = "Nom", naissance = "Date_de_naissance";
  // Unlike the beneficiary's own keys, an insured's name, first name, birth date or twin rank
  // missing from the flux leaves the recorded one in place. Numero and Cle, just after, are
  // written in any case.
  for (auto [acc, cle] : {std::pair{&nom, "Nom"}, std::pair{&prenom_acc, "Prenom"},
                          std::pair{&naissance, "Date_de_naissance"},
                          std::pair{&rang_acc, "Rang_gemellaire"}}) {
    const std::string v = la(acc->c_str(), cle);
    if (!v.empty()) brouille("Assure", cle, v);
  }
  brouille("Assure", "Numero", la("Numéro"_w1252.c_str(), "Numero"));
  brouille("Assure", "Cle", la("Clé"_w1252.c_str(), "Cle"));
  clair("Medico_administratif", "Code_regime", lm("Code_régime"_w1252.c_str(), "Code_regime"));
  clair("Medico_administratif", "Caisse_gestionnaire", lm("Caisse_gestionnaire", "Caisse_gestionnaire"));
  clair("Medico_administratif", "Centre_gestionnaire", lm("Centre_gestionnaire", "Centre_gestionnaire"));
  brouille("Beneficiaire", "Code_couverture", lb("Code_couverture", "Code_couverture"));
  clair_ou_supprime("Beneficiaire", "Periode_AMO_1", lb("Période_AMO_1"_w1252.c_str(), "Periode_AMO_1"));
  clair_ou_supprime("Beneficiaire", "Periode_AMO_2", lb("Période_AMO_2"_w1252.c_str(), "Periode_AMO_2"));
  clair_ou_supprime("Beneficiaire", "Fin_AMO", lb("Fin_AMO", "Fin_AMO"));
  const std::string codes = lb("Codes_couverture", "Codes_couverture");
  // The record keeps one form of the cover, never both. Two characters or more in Codes_couverture
  // select the list form with Periodes_AMO_1 and 2; an empty or one-character value keeps
  // Code_couverture with Periode_AMO_1 and 2. The single keys were written above, so this block
  // must stay after them to remove them.
  if (codes.size() >= 2) {
    brouille("Beneficiaire", "Codes_couverture", codes);
    supprimer("Beneficiaire", "Code_couverture");
    supprimer("Beneficiaire", "Periode_AMO_1");
    supprimer("Beneficiaire", "Periode_AMO_2");
    clair_ou_supprime("Beneficiaire", "Periodes_AMO_1",
                      lb("Périodes_AMO_1"_w1252.c_str(), "Periodes_AMO_1"));
    clair_ou_supprime("Beneficiaire", "Periodes_AMO_2",
                      lb("Périodes_AMO_2"_w1252.c_str(), "Periodes_AMO_2"));
  } else {
    supprimer("Beneficiaire", "Codes_couverture");
    supprimer("Beneficiaire", "Periodes_AMO_1");
    supprimer("Beneficiaire", "Periodes_AMO_2");
  }
  clair_ou_supprime("Beneficiaire", "Code_serviceAMO", lb("Code_serviceAMO", "Code_serviceAMO"));
  clair_ou_supprime("Beneficiaire", "Periode_serviceAMO_1",
                    lb("Période_serviceAMO_1"_w1252.c_str(), "Periode_serviceAMO_1"));
  clair_ou_supprime("Beneficiaire", "Periode_serviceAMO_2",
                    lb("Période_serviceAMO_2"_w1252.c_str(), "Periode_serviceAMO_2"));
  char alsace[kTailleValeur + 1];
  // With "N" as the default, the record states the Alsace_Moselle value even when the flux does
  // not.
  GetPrivateProfileString("Assurance", "Alsace_Moselle", "N", alsace, sizeof alsace, flux);
  clair("Assurance", "Alsace_Moselle", alsace);
  clair_ou_supprime("Beneficiaire", "ADR_AMO", lb("ADR_AMO", "ADR_AMO"));
  clair_ou_supprime("Beneficiaire", "ADR_DateTime", lb("ADR_DateTime", "ADR_DateTime"));
  const std::string adresse = lb("Adresse", "Adresse");
  // An address that the flux does not give leaves the recorded one untouched.
  if (!adresse.empty()) brouille("Beneficiaire", "Adresse", adresse);
}

}  // namespace

// The directory is looked for in four places: the one kept at start-up, the main profile, "OB"
// beside the application, then the interface directory. Existence is tested for the third alone,
// so a configured directory may be returned although it does not exist, and a caller that writes
// has to check it. Trailing slashes are removed, except when the path is "/" itself.
std::string BasePatients_Dossier() {
  std::string d = RepertoireCharge_Lire("OB");
  // [Répertoires] `OB` of the main profile when the start-up has not kept it.
  if (d.empty()) d = Ini_LireCle(Ini_SectionRepertoires(), "OB", "", profil(), 1024);
  if (d.empty()) {
    char application[1024];
    Chemin_Application(application, sizeof application);
    // The name is appended without a separator, which relies on the application path ending with
    // one.
    d = std::string(application) + "OB";
    if (RepertoireExiste(d.c_str()) == 0) {
      char interface[1024];
      Chemin_RepertoireInterface(interface, sizeof interface);
      d = interface;
    }
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string BasePatients_CheminIndex() { return joindre(BasePatients_Dossier(), "OB.ind"); }

// The separators and their order are those that cellules splits on, so the two must change
// together. A text looks like NOM_PAUL_01/06/1975-1_1750569123456; an empty field leaves its
// separators in place, which keeps the later cells in their columns.
std::string TextePatientBase(const char* fichier) {
  std::string t = lire_brouille("Beneficiaire", "Nom", fichier) + "_" +
                  lire_brouille("Beneficiaire", "Prenom", fichier) + "_" +
                  lire_brouille("Beneficiaire", "Date_de_naissance", fichier) + "-" +
                  lire_brouille("Beneficiaire", "Rang_gemellaire", fichier) + "_" +
                  lire_brouille("Assure", "Numero", fichier);
  if (t.size() > kTailleTexteBase) t.resize(kTailleTexteBase);
  return t;
}

// The older file name is made of the card texts themselves: three texts and the twin rank from
// group 5 at the selected rank, then one from group 4. A missing field counts as empty, so a zone
// with none of them gives "__-_". The texts are not filtered here; SupprimerPatientBaseAncien
// checks the name before using it.
std::string IdentifiantPatientAncien(const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr || utilise == 0) return {};
  auto champ = [&](int32_t g, int32_t o, int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
  };
  const int32_t r = rang_selectionne();
  return champ(5, r, 1) + "_" + champ(5, r, 3) + "_" + champ(5, r, 5) + "-" + champ(5, r, 6) +
         "_" + champ(4, 1, 2);
}

namespace {

// The save of beneficiary `rang` of the zone (0: the selected one).
int32_t enregistrer(const uint8_t* zone, uint64_t utilise, const char* flux, int32_t rang) {
  const std::string dossier = BasePatients_Dossier();
  // Nothing is created on a missing directory: the save gives 0 and leaves no file.
  if (flux == nullptr || RepertoireExiste(dossier.c_str()) == 0) return 0;
  const std::string id = identifiant_zone(zone, utilise, rang);
  if (id.size() != kTailleIdentifiant) {
    // Without an identifier every such patient would share one file.
    tracer("\nPatient non enregistré en base : identifiant INS-C incalculable "
           "(date de naissance ou NIR incomplet)");
    return 0;
  }
  const std::string chemin = joindre(dossier, "OB_" + id + ".par");
  // Taken before the creation, because it decides further down whether the index needs a new
  // entry.
  const bool existait = FichierExiste(chemin.c_str()) != 0;
  // The exclusive creation also fails when the file has appeared since the test above. The save
  // then goes on with that file, and gives up only if there is still none.
  if (!existait && !creer_fichier_prive(chemin) && FichierExiste(chemin.c_str()) == 0) {
    tracer("\nPatient non enregistré en base : création du fichier impossible"_w1252.c_str());
    return 0;
  }
  copier_cles(flux, chemin.c_str());
  // With three null arguments the call flushes the pending profile writes to the file, as in the
  // Windows API.
  WritePrivateProfileString(nullptr, nullptr, nullptr, chemin.c_str());
  // Only a new file gets an entry: BasePatients_AjouterIndex appends without looking for an
  // existing one, so doing this at each save would list the patient again.
  if (!existait) BasePatients_AjouterIndex(joindre(dossier, "OB.ind").c_str(), chemin.c_str());
  return 1;
}

std::string champ_zone(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // The field comes back as a pointer and a length, so the text is copied by length, not up to a
  // zero; a missing field reads as empty.
  if (KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}

// The patient flux of beneficiary o of a card-layout zone (its own group 101: insured NIR 8,
// key 9, régime 10, fund 11, centre 12; group 104: name 1, first name 3, own NIR 9, birth date
// AAAAMMJJ 12, twin rank 13, qualité 14), written into a private file.
bool ecrire_flux_beneficiaire(const uint8_t* zone, uint64_t utilise, int32_t o,
                              const std::string& chemin) {
  auto c = [&](int32_t g, int32_t n) { return champ_zone(zone, utilise, g, o, n); };
  const std::string naissance = c(104, 12);
  // Turned round into the form of the flux files: "19750601" gives "01", "06" and "1975", so
  // 01/06/1975. Fewer than eight characters give an empty date, since the substrings would not
  // exist.
  const std::string date = naissance.size() >= 8 ? naissance.substr(6, 2) + "/" +
                                                       naissance.substr(4, 2) + "/" +
                                                       naissance.substr(0, 4)
                                                 : std::string();
  std::string qualite;
  char libelle[64] = {};
  // The flux carries the label of the qualité, not its code. A code absent from the table leaves
  // it empty, and the beneficiary is still saved.
  if (!c(104, 14).empty() &&
      Table_LireCode(std::atoi(c(104, 14).c_str()), 1, "Qualite", libelle, sizeof libelle) == 1)
    qualite = libelle;
  const std::string texte = "[Beneficiaire]\r\nNom=" + c(104, 1) + "\r\nPrenom=" + c(104, 3) +
                            "\r\nDate_de_naissance=" + date + "\r\nRang_gemellaire=" + c(104, 13) +
                            "\r\nQualite=" + qualite + "\r\nNumero_individuel=" + c(104, 9) +
                            "\r\n[Assure]\r\nNumero=" + c(101, 8) + "\r\nCle=" + c(101, 9) +
                            "\r\n[Medico_administratif]\r\nCode_regime=" + c(101, 10) +
                            "\r\nCaisse_gestionnaire=" + c(101, 11) +
                            "\r\nCentre_gestionnaire=" + c(101, 12) + "\r\n";
  // A card text holding a line end would make keys of its own: such a beneficiary is not saved.
  for (char ch : c(104, 1) + c(104, 3) + c(104, 9) + c(101, 8) + c(101, 9) + c(101, 10) +
                     c(101, 11) + c(101, 12) + c(104, 13) + qualite)
    if (ch == '\r' || ch == '\n' || ch == '\0') return false;
  namespace pf = thelvane::plateforme;
  // Mode 0600 because this intermediate file holds the patient's identity in clear.
  return pf::remplacer_fichier(chemin, texte, 0600) == pf::EchecRemplacement::aucun;
}

}  // namespace

int32_t EnregistrerPatientBase(const uint8_t* zone, uint64_t utilise, const char* flux) {
  // Rank 0 makes the save follow the rank selected in the main profile, unlike the loop over a
  // whole zone, which passes each rank itself.
  return enregistrer(zone, utilise, flux, 0);
}

void BasePatients_EnregistrerBeneficiaires(int64_t, const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr || utilise == 0) return;
  char interface[1024];
  Chemin_RepertoireInterface(interface, sizeof interface);
  const std::string flux = std::string(interface) + "/.OBTLA.par";
  // The occurrences of group 101 are taken from 1 up to the first missing one, so a gap in the
  // numbering would end the loop.
  for (int32_t o = 1; KOB_Struct_exists(101, o, zone, utilise) != 0; ++o) {
    // A beneficiary whose flux cannot be written is passed over and the next ones are still saved.
    if (!ecrire_flux_beneficiaire(zone, utilise, o, flux)) continue;
    // The same path serves for each beneficiary, so the engine must be told of the new content
    // before it is read; otherwise a patient could be saved with the values of the one before.
    Ini_Revalider(flux.c_str());
    enregistrer(zone, utilise, flux.c_str(), o);
    Ini_Supprimer(flux.c_str());
  }
}

// The result is 0 whether a file was deleted or not, so a caller cannot use it to learn what
// happened.
int32_t SupprimerPatientBaseAncien(const uint8_t* zone, uint64_t utilise) {
  const std::string dossier = BasePatients_Dossier();
  const std::string nom = "OB_" + IdentifiantPatientAncien(zone, utilise) + ".par";
  // A name made of card texts deletes only a bare file of the base directory.
  if (Chemin_NomSimple(nom.c_str()) == 0) return 0;
  const std::string chemin = joindre(dossier, nom);
  // A second barrier after the name test: the joined path must still lie under the base directory
  // before anything is deleted.
  if (!thelvane::runtime::chemin_sous(dossier, chemin)) return 0;
  if (FichierExiste(chemin.c_str()) != 0) {
    Ini_Supprimer(chemin.c_str());
    std::remove(chemin.c_str());
  }
  return 0;
}

// The result says whether the file exists, while the path is filled in either case once it is
// known. A 0 with a path therefore means a patient without a file yet, and a 0 with an empty path
// means no identifier, no prefix or a buffer too small. The prefix "AMC" gives a name such as
// AMC_15196688191628185766.par.
int32_t CheminFichierPatient(const char* prefixe, const uint8_t* zone, uint64_t utilise,
                             char* chemin, std::size_t taille) {
  if (chemin == nullptr || taille == 0) return 0;
  chemin[0] = '\0';
  const std::string id = identifiant_zone(zone, utilise);
  if (id.empty() || prefixe == nullptr) return 0;
  const std::string c = joindre(BasePatients_Dossier(), std::string(prefixe) + "_" + id + ".par");
  // Equality is refused too, since the terminating zero needs a place of its own.
  if (c.size() >= taille) return 0;
  std::memcpy(chemin, c.c_str(), c.size() + 1);
  return FichierExiste(chemin) != 0 ? 1 : 0;
}

int32_t BasePatients_ConstruireIndex(const char* index) {
  static const index_base::RegleBase regle{
      "OB_", "OB_*.par", kMaximumDossiersPatients, nom_canonique,
      [](const char* fichier) {
        // Zeroed at the start, so a computation that writes nothing yields an empty identifier.
        char insc[kTailleIdentifiant + 1] = {};
        IdentifiantPatientFlux(fichier, insc, sizeof insc);
        return std::string(insc);
      },
      [](const char* fichier) { return TextePatientBase(fichier); }};
  index_base::reconstruire(index, BasePatients_Dossier(), regle);
  return 1;
}

std::optional<std::string> BasePatients_LireIndex(const char* index) {
  return index_base::lire(index);
}

int32_t BasePatients_AjouterIndex(const char* index, const char* fichier) {
  std::optional<std::string> contenu = BasePatients_LireIndex(index);
  // A missing index is left missing. Created here, it would hold this one patient and then pass
  // for complete, since the rebuild takes place only when the file does not exist.
  if (!contenu || fichier == nullptr) return 1;
  std::vector<Entree> entrees = index_base::entrees(*contenu);
  const std::string nom = nom_fichier(fichier);
  // The identifier is cut out of the name: "OB_15196688191628185766.par" gives the 20 characters
  // from position 3. A file with another form of name adds no entry, though the index is still
  // sorted and written again.
  if (nom_canonique(nom)) entrees.push_back({nom.substr(3, kTailleIdentifiant), TextePatientBase(fichier)});
  index_base::trier(entrees);
  index_base::ecrire(index, entrees);
  return 1;
}

// The first ':' ends the identifier and the rest is the display text. A line without one is taken
// whole as the identifier, with the other five cells empty.
std::vector<std::string> BasePatients_CellulesLigne(std::string_view ligne) {
  const std::size_t deux_points = ligne.find(':');
  if (deux_points == std::string_view::npos) return cellules(ligne, {}, false);
  return cellules(ligne.substr(0, deux_points), ligne.substr(deux_points + 1), true);
}

namespace {

int32_t charger_lignes(Tableau* table, const char* index, const char* masque, uint64_t longueur) {
  const std::optional<std::string> contenu = BasePatients_LireIndex(index);
  if (!contenu || table == nullptr) return 1;
  index_base::pour_chaque_ligne(*contenu, [&](std::string_view ligne) {
    std::vector<std::string> c = BasePatients_CellulesLigne(ligne);
    // The mask applies to the name, in cell 1. A null mask or a zero length keeps each line, which
    // is how BasePatients_ChargerIndex loads the whole index.
    if (longueur != 0 && masque != nullptr &&
        Chaine_EgaleMasqueEtoile(masque, longueur, c[1].c_str(), c[1].size()) == 0)
      return;
    Tableau_AjouterLigne(table, c);
  });
  return 1;
}

}  // namespace

int32_t BasePatients_ChargerIndex(Tableau* table, const char* index) {
  return charger_lignes(table, index, nullptr, 0);
}

int32_t BasePatients_FiltrerIndex(Tableau* table, const char* index, const char* masque,
                                  uint64_t longueur) {
  return charger_lignes(table, index, masque, longueur);
}

// Builds the row from the patient's own file, for a base listed without its index. The last cell
// joins the insured's number and its key, whereas a row taken from the index has the number alone,
// as TextePatientBase writes no key.
int32_t BasePatients_AjouterFichier(Tableau* table, const char* fichier) {
  if (table == nullptr || fichier == nullptr) return 1;
  std::string id = nom_fichier(fichier);
  if (id.compare(0, 3, "OB_") == 0) id.erase(0, 3);
  if (id.size() >= 4 && id.compare(id.size() - 4, 4, ".par") == 0) id.resize(id.size() - 4);
  Tableau_AjouterLigne(table, {id, lire_brouille("Beneficiaire", "Nom", fichier),
                               lire_brouille("Beneficiaire", "Prenom", fichier),
                               lire_brouille("Beneficiaire", "Date_de_naissance", fichier),
                               lire_brouille("Beneficiaire", "Rang_gemellaire", fichier),
                               lire_brouille("Assure", "Numero", fichier) +
                                   lire_brouille("Assure", "Cle", fichier)});
  return 1;
}

int32_t BasePatients_Lister(const char* index) {
  Tableau* table = TableHistorique_Renouveler();
  if (table == nullptr) return 1;
  // The index gives the whole base in one reading; without it each listed file is opened for its
  // values, up to kMaximumDossiersPatients of them.
  if (index != nullptr && FichierExiste(index) != 0) {
    BasePatients_ChargerIndex(table, index);
  } else {
    for (const std::string& f : index_base::lister(BasePatients_Dossier(), "OB_*.par", kMaximumDossiersPatients))
      BasePatients_AjouterFichier(table, f.c_str());
  }
  Tableau_TrierLignes(table, 1);
  Tableau_ExporterCSV(table);
  return 1;
}

std::vector<std::string> BasePatients_EntreesSelection(std::string_view index, std::size_t maximum) {
  return index_base::entrees_selection(index, maximum);
}

std::string BasePatients_FiltrerEntrees(const std::vector<std::string>& entrees,
                                        std::string_view tape) {
  return index_base::filtrer_selection(entrees, tape);
}

// The path is only composed: nothing checks here that the file still exists.
std::string BasePatients_CheminChoisi(const std::string& dossier, std::string_view entree) {
  return dossier + "/OB_" + std::string(index_base::identifiant_choisi(entree)) + ".par";
}

std::string SelectionPatientBase(const char* dossier) {
  std::string d = dossier != nullptr ? dossier : "";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::string index = d + "/OB.ind";
  // The rebuild lists BasePatients_Dossier(), not the directory received, so the two must be the
  // same for the index to describe the files beside it.
  if (FichierExiste(index.c_str()) == 0) BasePatients_ConstruireIndex(index.c_str());
  static const int32_t colonnes[] = {110, 210, 260, 320, 0};
  const index_base::FormeSelection forme{"Sélection de patient en base"_w1252.c_str(), 400, 250,
                                         320, 220, colonnes, 127};
  // An index that cannot be read opens the dialog on an empty list. Leaving without a choice
  // returns an empty path.
  const auto choix = index_base::selectionner(forme, index_base::lire(index.c_str()).value_or(""));
  if (!choix) return {};
  return BasePatients_CheminChoisi(d, *choix);
}

namespace {

// The base into the history table, the index rebuilt first when missing. 0 once listed.
int32_t lister_base() {
  const std::string index = BasePatients_CheminIndex();
  if (FichierExiste(index.c_str()) == 0) BasePatients_ConstruireIndex(index.c_str());
  BasePatients_Lister(index.c_str());
  return TableHistorique_Lire() != nullptr ? 0 : 1;
}

// [Paramètres] VersionDialog: 0 shows the histories as native windows, any other value (1 by
// default) as web pages.
bool historique_web() {
  return GetPrivateProfileInt(Ini_SectionParametres(), "VersionDialog", 1, profil()) != 0;
}

// The loader of the patients' web page: the page is built afresh from the base as it is now.
int32_t charger_page_patients(int64_t) noexcept {
  try {
    return lister_base();
  } catch (...) {
    return 1;
  }
}

}  // namespace

void BasePatients_Commande(int64_t fenetre) {
  // Nothing is listed until the CPS card has been read: the panel and a message box both say so.
  if (ZonePS.utilise == 0) {
    AfficherChampPanneau(fenetre, kChampPanneauMessage, "Il faut lire la carte CPS");
    KOB_Err_Message(fenetre, "Carte CPS non lue", "Historique des patients", kTypeMessageErreur);
    return;
  }
  // Done before the form of display is chosen, so the history table is filled in both cases. The
  // web page lists the base once more through its own loader.
  lister_base();
  if (!historique_web()) {
    // The native history window belongs to the native dialogs.
    Service_NonDisponible("Historiques.HistoriquePatients_Afficher");
    return;
  }
  // A page whose loader failed was not shown: nothing is reported as edited.
  if (boxfexp_proc_hist_pat_html(fenetre) == 0) return;
  AfficherChampPanneau(fenetre, kChampPanneauMessage, "Historique édité"_w1252.c_str());
}

namespace {

void commande_9180(int64_t fenetre, CodeCommande) noexcept {
  try {
    BasePatients_Commande(fenetre);
  } catch (...) {
    // Writing the trace can throw as well, and an exception leaving this noexcept handler would
    // end the program, hence the second try.
    try {
      tracer("\nErreur interne de l'historique des patients");
    } catch (...) {
    }
  }
}

// An exception stops the loop over the beneficiaries without a word: those already saved stay in
// the base, the remaining ones are not saved, and the TLA operation goes on.
void enregistrer_beneficiaires_tla(int64_t fenetre, const uint8_t* zone, uint64_t utilise) noexcept {
  try {
    BasePatients_EnregistrerBeneficiaires(fenetre, zone, utilise);
  } catch (...) {
  }
}

}  // namespace

void BasePatients_Installer() {
  Commande_DefinirGestionnaire(9180, commande_9180);
  // Setting an empty group hands back the one in place, which is completed with this service and
  // set again, so the services installed by others are kept. Between the two calls none is
  // installed, so this belongs to the start-up, before any of them can be needed.
  ServicesTLA s = TLA_DefinirServices(ServicesTLA{});
  s.enregistrer_patients = enregistrer_beneficiaires_tla;
  TLA_DefinirServices(s);
  // The same exchange for the result pages: assigning a fresh structure with Patients_Charger
  // alone would drop the other loaders.
  ServicesPagesResultats pages = PagesResultats_Installer(ServicesPagesResultats{});
  pages.Patients_Charger = charger_page_patients;
  PagesResultats_Installer(pages);
}
