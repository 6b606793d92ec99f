/*
 * Keeps a patient's AMC details in a record file of the patient base and decides whether card data
 * may replace them. EnregistrerAMCBase copies values from the flux's beneficiary section to the
 * record's "AMC" section under other key names, and ComparerAMCBase reads both sides back with the
 * same mapping, so the two must change together. ConfirmerRemplacementAMC writes nothing: it
 * compares, asks the user if the two differ, and returns the decision. A Gestion starting with "S"
 * selects which keys apply throughout.
 */
#include "base_amc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base_patients.h"
#include "chaines.h"
#include "coquille.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// Both sides are read with this one limit, so a long value is cut alike before it is compared.
constexpr uint32_t kTailleValeur = 63;

// The accented spelling is read first and becomes the default for the unaccented one, so the
// unaccented entry wins when both exist.
std::string lire(const char* flux, const char* cle_acc, const char* cle) {
  const std::string a = Ini_LireCle("Bénéficiaire"_w1252.c_str(), cle_acc, "", flux, kTailleValeur + 1);
  return Ini_LireCle("Beneficiaire", cle, a.c_str(), flux, kTailleValeur + 1);
}
std::string lire(const char* flux, const char* cle) { return lire(flux, cle, cle); }

std::string fiche_amc(const char* fiche, const char* cle) {
  return Ini_LireCle("AMC", cle, "", fiche, kTailleValeur + 1);
}

// Looks at the first character alone; an empty value counts as single management.
bool separee(const std::string& gestion) { return !gestion.empty() && gestion[0] == 'S'; }

// "AMC_<identifier>.par" of the base; empty without an identifier.
std::string chemin_fiche(const uint8_t* zone, uint64_t utilise, bool* existe) {
  char c[1024];
  *existe = CheminFichierPatient("AMC", zone, utilise, c, sizeof c) != 0;
  return c;
}

}  // namespace

int32_t EnregistrerAMCBase(const uint8_t* zone, uint64_t utilise, const char* flux) {
  if (flux == nullptr || RepertoireExiste(BasePatients_Dossier().c_str()) == 0) return 0;
  bool existe = false;
  const std::string fiche = chemin_fiche(zone, utilise, &existe);
  if (fiche.empty()) {
    // Without an identifier every such patient would share one record.
    Fen_AjouterChaine(Fen_Trace(), "\nAMC non enregistrée en base : identifiant INS-C incalculable"_w1252.c_str());
    return 0;
  }
  if (!existe) {
    // Creates the record empty with owner-only access before any value is written to it. O_EXCL
    // and O_NOFOLLOW keep the call from opening an existing file or following a link.
    const int fd = ::open(fiche.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  const char* f = fiche.c_str();
  auto ecrire = [&](const char* cle, const std::string* v) {
    // A null value deletes the key, which is how outdated entries leave the record.
    WritePrivateProfileString("AMC", cle, v != nullptr ? v->c_str() : nullptr, f);
  };
  const std::string gestion = lire(flux, "Gestion");
  const bool s = separee(gestion);
  const std::string mutuelle = lire(flux, "Code_mutuelle");
  const std::string oui = "N";
  ecrire("Attestation", &oui);
  ecrire("Gestion", &gestion);
  // The code goes under one of two keys and the other is deleted, so a record that changes
  // management keeps no trace of the former. With "S" the code is in Organisme, otherwise in
  // Mutuelle.
  ecrire("Organisme", s ? &mutuelle : nullptr);
  ecrire("Mutuelle", s ? nullptr : &mutuelle);
  // Must follow the two writes above, since under single management the first of them has just
  // deleted Organisme.
  if (const std::string o = lire(flux, "Organisme_AMC"); !s && !o.empty()) ecrire("Organisme", &o);
  // An empty value or a false condition deletes the key, so details that apply to "S" disappear
  // when the management changes.
  auto si_donne = [&](const char* cle, const std::string& v, bool condition) {
    ecrire(cle, condition && !v.empty() ? &v : nullptr);
  };
  si_donne("Adherent", lire(flux, "Adhérent"_w1252.c_str(), "Adherent"), s);
  si_donne("Traitement", lire(flux, "Traitement_AMC"), true);
  si_donne("Aiguillage_ZUV", lire(flux, "Aiguillage_ZUV"), true);
  si_donne("Routage", lire(flux, "Routage"), s);
  si_donne("Identifiant_hote", lire(flux, "Identifiant_hôte"_w1252.c_str(), "Identifiant_hote"), s);
  si_donne("Domaine", lire(flux, "Domaine"), s);
  // Unlike si_donne, an empty period leaves the recorded date in place.
  if (const std::string d = lire(flux, "Période_AMC_1"_w1252.c_str(), "Periode_AMC_1"); !d.empty())
    ecrire("Date1", &d);
  if (const std::string d = lire(flux, "Période_AMC_2"_w1252.c_str(), "Periode_AMC_2"); !d.empty())
    ecrire("Date2", &d);
  si_donne("ADR_AMC", lire(flux, "ADR_AMC"), true);
  si_donne("ADR_DateTime", lire(flux, "ADR_DateTime"), true);
  // With all names null, this call flushes cached profile writes to the file.
  WritePrivateProfileString(nullptr, nullptr, nullptr, f);
  return 1;
}

// Returns 1 when nothing recorded contradicts the flux, and also when the flux has no Gestion, as
// there is then nothing to compare.
int32_t ComparerAMCBase(const char* flux, const char* fiche) {
  const std::string g = lire(flux, "Gestion");
  if (g.empty()) return 1;
  const bool s = separee(g);
  // A value missing from the record never counts as a difference, but a recorded value against an
  // empty one in the flux does.
  auto differe = [&](const std::string& valeur, const char* cle) {
    const std::string enregistre = fiche_amc(fiche, cle);
    return !enregistre.empty() && valeur != enregistre;
  };
  if (differe(g, "Gestion")) return 0;
  const std::string mutuelle = lire(flux, "Code_mutuelle");
  // A code shorter than eight characters is not compared; the length test comes first so that
  // eight characters exist to be checked.
  if (mutuelle.size() >= 8 && Chaine_EstNumerique(mutuelle.c_str(), 8) != 0 &&
      differe(mutuelle, s ? "Organisme" : "Mutuelle"))
    return 0;
  // Under "S", Organisme holds the code already compared above, so the member number is checked
  // instead; otherwise Organisme holds Organisme_AMC.
  if (s ? differe(lire(flux, "Adhérent"_w1252.c_str(), "Adherent"), "Adherent")
        : differe(lire(flux, "Organisme_AMC"), "Organisme"))
    return 0;
  if (differe(lire(flux, "Traitement_AMC"), "Traitement")) return 0;
  if (differe(lire(flux, "Aiguillage_ZUV"), "Aiguillage_ZUV")) return 0;
  // Checked under "S" alone, because recording deletes these keys in the other case.
  if (s && (differe(lire(flux, "Routage"), "Routage") ||
            differe(lire(flux, "Identifiant_hôte"_w1252.c_str(), "Identifiant_hote"), "Identifiant_hote") ||
            differe(lire(flux, "Domaine"), "Domaine")))
    return 0;
  if (differe(lire(flux, "Période_AMC_1"_w1252.c_str(), "Periode_AMC_1"), "Date1")) return 0;
  if (differe(lire(flux, "Période_AMC_2"_w1252.c_str(), "Periode_AMC_2"), "Date2")) return 0;
  return 1;
}

// Each half is worded by its own side's Gestion, so the question can describe a move from single
// to separate management. The recorded code is looked up under the key that its management uses.
std::string QuestionRemplacementAMC(const char* flux, const char* fiche) {
  const std::string gb = fiche_amc(fiche, "Gestion");
  const std::string gf = lire(flux, "Gestion");
  std::string q = "Voulez-vous remplacer :\n";
  q += separee(gb) ? "- l'AMC " : "- la mutuelle  ";
  q += fiche_amc(fiche, separee(gb) ? "Organisme" : "Mutuelle");
  q += separee(gb) ? " en gestion séparée (en base), par :\n"_w1252.c_str()
                   : " en gestion unique (en base), par :\n";
  q += separee(gf) ? "- l'AMC " : "- la mutuelle  ";
  q += lire(flux, "Code_mutuelle");
  q += separee(gf) ? " en gestion séparée (en carte) ?"_w1252.c_str() : " en gestion unique (en carte) ?";
  if (q.size() > 255) q.resize(255);
  return q;
}

int32_t ConfirmerRemplacementAMC(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                 const char* flux) {
  if (flux == nullptr || RepertoireExiste(BasePatients_Dossier().c_str()) == 0) return 0;
  bool existe = false;
  const std::string fiche = chemin_fiche(zone, utilise, &existe);
  if (fiche.empty()) return 0;
  // With no record there is nothing to overwrite, so the answer is yes without a question.
  if (!existe) return 1;
  // Matching data gives 0 as well: no replacement is needed and the user is not disturbed.
  if (ComparerAMCBase(flux, fiche.c_str()) != 0) return 0;
  const std::string question = QuestionRemplacementAMC(flux, fiche.c_str());
  // Answer 2 alone accepts the replacement; any other result keeps the record.
  return BoiteMessage(fenetre, question.c_str(), "AMC déjà définie en base"_w1252.c_str(), 0x30) == 2
             ? 1
             : 0;
}
