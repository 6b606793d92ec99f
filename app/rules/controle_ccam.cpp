/*
 * Copies an invoice zone into a request, adds groups to each act, submits it to the framework and
 * turns the answer into forcings noted on the invoice or messages to the user. The forcing codes
 * are worked out first, since both the sizing and the filling of the request depend on them and
 * finding them may rewrite the rules' state word. Act numbers in the answer are matched with
 * occurrences of 1600 in the invoice, not with offsets in the request. Two separate checks judge a
 * single act line, partly through replaceable services.
 */
#include "controle_ccam.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendrier_regles.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "consultations_ccam.h"
#include "conversions_carte.h"
#include "convention_caisse.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "parcours_soins_regles.h"
#include "profils.h"
#include "requetes_vod.h"
#include "saisie_actes.h"
#include "services_installables.h"
#include "specialites.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// The command mode's bit that answers dialogs from the act flux instead of the user.
constexpr uint64_t kModeReponsesAutomatiques = 0x20;

// ---------------------------------------------------------------------------------------------
// Services of other subsystems.

int32_t base_repli(int32_t, int32_t, const uint8_t*, uint64_t, int64_t* base) {
  // With this fallback in place the fee check lets the act pass, because
  // Acte_ControlerDepassementQualifie returns 1 as soon as no base is obtained.
  Service_NonDisponible("ControleCCAM.BaseRemboursementCCAM");
  if (base != nullptr) *base = 0;
  return 0;
}
int32_t acte_dentaire_repli() {
  Service_NonDisponible("ControleCCAM.Facture_AActeDentaire");
  return 0;
}
int32_t tabldent_repli(const char*) {
  // A "no" here goes the other way from a missing base: it is the last exception of the fee check,
  // so the act is refused.
  Service_NonDisponible("ControleCCAM.TablDent_ActeDentaire");
  return 0;
}
int32_t forcage_repli(int64_t, const char*, int32_t, int32_t, uint64_t) {
  // Answering 0 makes traiter_diagnostics report the diagnostic and refuse the invoice, so no rule
  // is forced without an answer.
  Service_NonDisponible("ControleCCAM.DemanderForcageRegleVOD");
  return 0;
}

// The fallbacks are given by position and must follow the member order of ServicesControleCCAM; a
// new service needs its fallback there and its named entry below.
thelvane::runtime::ServicesInstallables famille(
    "ControleCCAM",
    ServicesControleCCAM{base_repli, acte_dentaire_repli, tabldent_repli, forcage_repli},
    thelvane::runtime::Service{"BaseRemboursementCCAM", &ServicesControleCCAM::BaseRemboursementCCAM},
    thelvane::runtime::Service{"Facture_AActeDentaire", &ServicesControleCCAM::Facture_AActeDentaire},
    thelvane::runtime::Service{"TablDent_ActeDentaire", &ServicesControleCCAM::TablDent_ActeDentaire},
    thelvane::runtime::Service{"DemanderForcageRegleVOD",
                               &ServicesControleCCAM::DemanderForcageRegleVOD});

// Asked again at each use instead of being kept, so a table installed between two controls serves
// the next one.
const ServicesControleCCAM& services() { return famille.en_place(); }

// ---------------------------------------------------------------------------------------------
// Zone reading.

std::optional<std::string> champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone,
                                 uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // Field number 0 counts as an absent field and is not searched for. An absent field gives
  // nullopt while a present but empty one gives "", a difference the act loops rely on to know
  // where to stop.
  if (n == 0 || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  // The text is copied out, so it stays valid when the zone it came from is written to afterwards.
  return std::string(reinterpret_cast<const char*>(d), l);
}

int64_t nombre(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  int64_t v = 0;
  // The result is not looked at: v starts at 0, so callers cannot tell a missing number from a
  // written 0. Where that matters, KOB_Get_field_int is called directly.
  KOB_Get_field_int(g, o, n, zone, utilise, &v);
  return v;
}

// The act of occurrence m of 1600: its act group and that group's occurrence.
struct ActeFacture {
  int32_t groupe = 0;
  int32_t occurrence = 0;
};
std::optional<ActeFacture> acte_numero(int64_t m, const uint8_t* zone, uint64_t utilise) {
  // The range is checked before the narrowing cast, as the number may come from the framework's
  // answer: 4294967297 would otherwise wrap to 1 and name the first act.
  if (m < 1 || m > INT32_MAX) return std::nullopt;
  const auto o = static_cast<int32_t>(m);
  if (KOB_Struct_exists(1600, o, zone, utilise) == 0) return std::nullopt;
  ActeFacture a;
  a.groupe = static_cast<int32_t>(nombre(1600, o, 2, zone, utilise));
  a.occurrence = static_cast<int32_t>(nombre(1600, o, 3, zone, utilise));
  return a;
}

// Field 1 of the act line (its act number) when present.
std::optional<std::string> numero_ligne(const ActeFacture& a, const uint8_t* zone,
                                        uint64_t utilise) {
  return champ(a.groupe, a.occurrence, DetailActe_Champ(a.groupe, RoleActe::numero), zone, utilise);
}

// ---------------------------------------------------------------------------------------------
// The request of the complete control.

// The codes of the forcing list, in order, empty items dropped.
std::vector<std::string> codes_forcage(const std::string& liste) {
  std::vector<std::string> codes;
  std::size_t debut = 0;
  // The bound includes the size, so a trailing separator yields one last empty item, which is
  // dropped. "A+" gives A, then an empty item at position 2, and stops; an empty list gives no
  // code.
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of("+,-", debut);
    // When no separator is left, npos as the count takes the rest of the text. "A-B,C" gives A, B
    // and C.
    const std::string code = liste.substr(debut, fin == std::string::npos ? fin : fin - debut);
    if (!code.empty()) codes.push_back(code);
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return codes;
}

// [VOD] Outrepasse completed from the rules' state word, which keeps only the bit it used.
std::string liste_forcage() {
  std::string liste = Ini_LireCle("VOD", "Outrepasse", "", Chemin_ProfilPrincipal(), 64);
  // Compares whole codes by splitting the list again, not by searching the text: a list holding
  // "TC31" does not count as holding "TC3".
  const auto ajouter = [&](const char* code) {
    for (const std::string& c : codes_forcage(liste))
      if (c == code) return;
    if (!liste.empty()) liste += '+';
    liste += code;
  };
  // A reference to the shared word, so the assignments below change what later rules read.
  int32_t& etat = EtatRegles();
  // The exoneration bit wins when both are set: 0x300 adds TC3 alone and leaves 0x100, so the next
  // control adds TC3 again and not BC1. With neither bit the word is left untouched.
  if ((etat & kEtatReglesExonerationC) != 0) {
    ajouter("TC3");
    // An assignment, not a mask: the other bits are cleared too, among them
    // kEtatReglesQualificatifCMU if a fee check had set it.
    etat = kEtatReglesExonerationC;
  } else if ((etat & kEtatReglesPrixUnitaireCCAM) != 0) {
    ajouter("BC1");
    etat = kEtatReglesPrixUnitaireCCAM;
  }
  return liste;
}

// The size of one group of fields `tailles` as the zone library writes it, with room for the
// longest coded lengths.
uint64_t taille_groupe(std::initializer_list<uint64_t> tailles) {
  // Counts 7 bytes for the group and 5 more than its data for each field. A 3470 with a one-digit
  // act number and two values of 8 comes to 7 + 6 + 13 + 13 = 39.
  uint64_t n = 2 + 5;
  for (uint64_t t : tailles) n += 5 + t;
  return n;
}

// Writes a group with its fields at `offset` of the request; false (the request as it was up to
// the group's head) when it does not fit.
bool inserer_groupe(RequeteVOD& requete, uint64_t offset, int32_t id,
                    std::initializer_list<std::string_view> champs) {
  const auto k = static_cast<int32_t>(champs.size());
  // The group goes in first with its k fields still to fill, and the call answers how many bytes
  // it added, 0 meaning refused.
  const int64_t tete = KOB_Insert_struct_at(offset, requete.donnees(), requete.capacite(),
                                            requete.longueur(), id, k);
  if (tete == 0) return false;
  // The length must be brought up to date before the fields are written, since each call below is
  // given what remains of the request from it.
  requete.ajuster(tete);
  int32_t n = 1;
  for (std::string_view v : champs) {
    // An empty value is skipped: the call answers the growth and 0 is taken as a refusal, so
    // writing nothing into an empty field could pass for a failure.
    if (!v.empty()) {
      const int64_t m =
          KOB_Replace_field(id, 1, n, requete.donnees() + offset, requete.capacite() - offset,
                            requete.longueur() - offset, v.data(), v.size());
      if (m == 0) return false;
      requete.ajuster(m);
    }
    // Counted for skipped values too, so that the later ones keep their field number.
    ++n;
  }
  return true;
}

// The offset where act m's block ends in the request: the next 1600, else the first 1910, else
// the zone's end.
uint64_t fin_bloc(int32_t m, const RequeteVOD& requete) {
  const uint8_t* z = requete.donnees();
  const uint64_t u = requete.longueur();
  // A group that is not found gives an offset at or past the length. With two acts, act 1 ends at
  // the second 1600, while act 2 finds no third one and ends at 1910.
  const uint64_t suivant = KOB_Find_struct(1600, m + 1, z, u);
  if (suivant < u) return suivant;
  return KOB_Find_struct(1910, 1, z, u);
}

// The request: the invoice copied, each act's 3470 and 3530 groups, then 3500. False when it
// could not be allocated or a group did not fit it.
bool preparer(RequeteVOD& requete, const uint8_t* zone, uint64_t utilise,
              const std::vector<std::string>& codes) {
  if (!requete.allouee()) return false;
  if (!requete.ajouter_octets(zone, utilise)) return false;
  // Sector and coverage belong to the whole invoice, so they are read once and repeated in each
  // act's 3470.
  const std::string secteur = std::to_string(ChercherTable41Facture(zone, utilise));
  const std::string couverture = std::to_string(ChercherTable42Facture(zone, utilise));
  // Walks the source zone, which stays as it is while the request grows. taille_requete has the
  // same stop condition and the same groups: a change to one must be made in the other.
  for (int32_t m = 1;; ++m) {
    // The acts run while field 1 of occurrence m of 1600 exists.
    if (!champ(1600, m, 1, zone, utilise)) break;
    const ActeFacture a = acte_numero(m, zone, utilise).value_or(ActeFacture{});
    const std::string numero = numero_ligne(a, zone, utilise).value_or(std::string());
    // Looked up in the request for each act, because the groups added to the earlier acts have
    // shifted its end.
    uint64_t place = fin_bloc(m, requete);
    const uint64_t avant = requete.longueur();
    if (!inserer_groupe(requete, place, 3470, {numero, secteur, couverture}))
      return false;
    // Moves past the group just written. Inserting again at the same place would put the codes
    // before the 3470 and in reverse order.
    place += requete.longueur() - avant;
    for (const std::string& code : codes) {
      const uint64_t l = requete.longueur();
      if (!inserer_groupe(requete, place, 3530, {numero, code})) return false;
      place += requete.longueur() - l;
    }
  }
  if (!requete.ajouter({3500, {CodeCaisseVOD()}})) return false;
  return true;
}

// The size the request needs: the invoice, per act a 3470 and one 3530 per code, and 3500.
uint64_t taille_requete(const uint8_t* zone, uint64_t utilise,
                        const std::vector<std::string>& codes) {
  uint64_t taille = utilise + taille_groupe({CodeCaisseVOD().size()});
  for (int32_t m = 1; champ(1600, m, 1, zone, utilise); ++m) {
    const ActeFacture a = acte_numero(m, zone, utilise).value_or(ActeFacture{});
    const uint64_t numero = numero_ligne(a, zone, utilise).value_or(std::string()).size();
    // The 8s are room kept for the sector and coverage numbers, whose text is not known here. An
    // act with a one-digit number and two one-letter codes reserves 39 + 2 x 19 = 77 bytes.
    taille += taille_groupe({numero, 8, 8});
    for (const std::string& code : codes) taille += taille_groupe({numero, code.size()});
  }
  return taille;
}

// ---------------------------------------------------------------------------------------------
// The answer.

// Notes on the invoice's act the forcing of the 2000 group at `offset` of the answer; a number
// naming no act of the invoice is ignored.
void noter_forcage(const uint8_t* reponse, uint64_t longueur, uint64_t offset,
                   const uint8_t* zone, uint64_t utilise) {
  // The forcings are written into the invoice being built: when that is the zone checked, its
  // length grows with each one.
  if (zone == ZoneFacture.donnees) utilise = ZoneFacture.utilise;
  // Reading from the group's own offset makes it occurrence 1 of 2000, so its rank in the answer
  // is not needed.
  const uint8_t* g = reponse + offset;
  const uint64_t reste = longueur - offset;
  int64_t numero = 0;
  if (KOB_Get_field_int(2000, 1, 1, g, reste, &numero) == 0) return;
  // Numbers below 1, too large or without a matching 1600 give nothing here, and the forcing is
  // dropped without a message.
  const auto a = acte_numero(numero, zone, utilise);
  if (!a) return;
  const std::string texte = champ(2000, 1, 2, g, reste).value_or(std::string());
  // The first character of the text is the letter noted: "5 applique" is noted as '5', and an
  // absent or empty text as '\0'.
  Acte_NoterForcage(a->groupe, a->occurrence, static_cast<int32_t>(numero),
                    texte.empty() ? '\0' : texte[0]);
}

// Offsets of every occurrence of group g in the answer.
std::vector<uint64_t> occurrences(int32_t g, const uint8_t* reponse, uint64_t longueur) {
  std::vector<uint64_t> offsets;
  for (int32_t o = 1;; ++o) {
    const uint64_t d = KOB_Find_struct(g, o, reponse, longueur);
    // An offset at or past the length means there is no such occurrence. With a length of 0 this
    // ends the loop at once, which covers an absent answer.
    if (d >= longueur) break;
    offsets.push_back(d);
  }
  return offsets;
}

// The diagnostics of a control that found errors: each shown, forced or reported. 1 when every
// one was forced.
int32_t traiter_diagnostics(int64_t fenetre, const uint8_t* reponse, uint64_t longueur,
                            const uint8_t* zone, uint64_t utilise) {
  static const std::string titre_base =
      "Diagnostic Services de Réglementation et de Tarification "_w1252.c_str();
  static const std::string regle_ref = "\n>> Règle ref. "_w1252.c_str();
  static const std::string peut_etre_forcee = "\n(cette règle peut être forcée)"_w1252.c_str();
  // Read once, so that the diagnostics of one answer are all handled under the same mode.
  const uint64_t mode = Mode_KOB;
  const std::vector<uint64_t> forcages = occurrences(2000, reponse, longueur);
  const std::vector<uint64_t> diagnostics = occurrences(3520, reponse, longueur);
  // One diagnostic left unforced turns this to 0 for good, but the loop goes on so that the user
  // sees the remaining ones as well.
  int32_t resultat = 1;
  uint64_t precedent = 0;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const auto w = static_cast<int32_t>(i + 1);
    const uint8_t* z = reponse;
    const uint64_t u = longueur;
    const std::string titre = titre_base + std::to_string(w);
    const std::string reference = champ(3520, w, 1, z, u).value_or(std::string());
    std::string texte = "Erreur de tarification CCAM :";
    texte += "\n>> " + champ(3520, w, 3, z, u).value_or(std::string());
    texte += "\n>> " + champ(3520, w, 4, z, u).value_or(std::string());
    texte += regle_ref + reference;
    const int32_t regle = RegleVOD_Numero(reference.c_str());
    const std::string forcable = champ(3520, w, 2, z, u).value_or(std::string());
    const bool peut_forcer = !forcable.empty() && forcable[0] == 'O';
    // A forcible diagnostic is shown before the question is asked, except when the answers come
    // from the act flux.
    if (peut_forcer && (mode & kModeReponsesAutomatiques) == 0) BoiteMessage(fenetre, texte.c_str(), titre.c_str(), 0);
    // A requested stop refuses the invoice, yet forcings already noted for earlier diagnostics
    // stay on their acts.
    if (ArretDemande() != 0) return 0;
    if (peut_forcer) {
      if (services().DemanderForcageRegleVOD(fenetre, texte.c_str(), w, regle, mode) != 0) {
        // Takes the 2000 groups between the previous 3520 and this one. For the sequence 2000,
        // 3520, 2000 the first belongs to the diagnostic and the last to none.
        for (uint64_t f : forcages)
          if (f >= precedent && f < diagnostics[i])
            noter_forcage(reponse, longueur, f, zone, utilise);
      } else {
        // Added after the question, so the text handed to the service does not carry this line and
        // the error report does.
        texte += peut_etre_forcee;
        KOB_Err_MessageVOD(fenetre, static_cast<uint16_t>(regle), texte.c_str(), titre.c_str(),
                           thelvane::coquille::kBoiteErreur);
        resultat = 0;
      }
      if (ArretDemande() != 0) return 0;
    } else {
      KOB_Err_Message(fenetre, texte.c_str(), titre.c_str(), thelvane::coquille::kBoiteErreur);
      resultat = 0;
    }
    // Moves on after a refusal too; otherwise the forcings of a refused diagnostic would be noted
    // with the next one that is forced.
    precedent = diagnostics[i];
  }
  return resultat;
}

void tracer(const std::string& ligne) {
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), ligne.c_str());
}

}  // namespace

int32_t ControleCompletCCAM(int64_t fenetre, const uint8_t* zone, uint64_t utilise) {
  if (Handle_VOD() == nullptr || Configuration_Reglages().ccam == 0) return 1;
  // The default of 0 makes a missing key count as an undefined fund, which is refused before the
  // state word is touched or a request built.
  if (GetPrivateProfileInt("PS", "Caisse", 0, Chemin_ProfilPrincipal()) == 0) {
    static const std::string message = "La caisse du PS n'a pas été définie"_w1252.c_str();
    static const std::string titre = "Erreur de paramétrage du PS"_w1252.c_str();
    KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), thelvane::coquille::kBoiteErreur);
    return 0;
  }
  if (zone == nullptr) utilise = 0;
  // Called once and kept, since liste_forcage may change the state word; sizing and filling must
  // see the same codes.
  const std::vector<std::string> codes = codes_forcage(liste_forcage());
  RequeteVOD requete(taille_requete(zone, utilise, codes));
  // The request is sized for every group: a group refused all the same (an invoice zone that
  // does not walk) is reported as the missing room it is, and nothing is sent.
  if (!preparer(requete, zone, utilise, codes)) {
    KOB_Err_Message(0, "Erreur allocation Controle complet CCAM", "Fonction Korum",
                    thelvane::coquille::kBoiteErreur);
    return 0;
  }

  KOB_Trace_zone(Fen_Trace(), requete.donnees(), requete.longueur());
  ReponseVOD reponse;
  const uint16_t statut = VOD_Complet(requete, reponse);
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "Controle complet = %X  (taille=%lu)", statut,
                reponse.longueur);
  tracer(ligne);
  if (reponse.zone != nullptr && reponse.longueur != 0)
    KOB_Trace_zone(Fen_Trace(), reponse.zone, reponse.longueur);

  if (statut == 0 || statut == kStatutVODDiagnostic1 || statut == kStatutVODDiagnostic2)
    return ControleCompletCCAM_Reponse(fenetre, statut, reponse.zone, reponse.longueur, zone,
                                       utilise);
  // Sets the request as the error context ahead of the call that reports the status.
  KOB_Err_Contexte(requete.donnees(), requete.longueur());
  KOB_Err_Code(fenetre, statut);
  return 0;
}

int32_t ControleCompletCCAM_Reponse(int64_t fenetre, uint16_t statut, const uint8_t* reponse,
                                    uint64_t longueur, const uint8_t* zone, uint64_t utilise) {
  if (reponse == nullptr) longueur = 0;
  if (statut == 0) {
    for (uint64_t f : occurrences(2000, reponse, longueur))
      noter_forcage(reponse, longueur, f, zone, utilise);
    return 1;
  }
  if (statut == kStatutVODDiagnostic1 || statut == kStatutVODDiagnostic2)
    return traiter_diagnostics(fenetre, reponse, longueur, zone, utilise);
  return 0;
}

int32_t RegleVOD_Numero(const char* reference) {
  if (reference == nullptr || std::strlen(reference) < 3) return 0;
  // The third character alone decides between number and letter: "TC1234" gives 1234 and "R12"
  // gives 2, while "TAB" falls to its first letter.
  if (reference[2] >= '0' && reference[2] <= '9') {
    int32_t n = 0;
    for (const char* c = reference + 2; *c >= '0' && *c <= '9' && n < 0x10000000; ++c)
      n = n * 10 + (*c - '0');
    return n;
  }
  switch (reference[0]) {
    case 'B': return 0x3C00;
    case 'C': return 0x1C00;
    case 'R': return 0x2C00;
    case 'T': return 0x4C00;
    default: return 0xFF00;
  }
}

int32_t Acte_ControlerModificateurF(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                    uint64_t utilise) {
  const ActeVOD acte{groupe, occurrence, zone, utilise};
  bool modificateur_f = false;
  for (int32_t n = 6; n <= 9 && !modificateur_f; ++n) {
    const auto m = acte.detail(n);
    // The first character is what counts, so "FX" is taken as F; absent and empty fields are
    // passed over.
    modificateur_f = m && !m->empty() && (*m)[0] == 'F';
  }
  // Leaves before the holiday lookup, so an act without F costs no call to the framework.
  if (!modificateur_f) return 1;
  const std::string date = acte.date();
  // The holiday is asked first, so the framework is consulted even for a Sunday. If it gives no
  // holiday, the day of the week decides.
  return TB08_Consulter(date.c_str()) != 0 || EstDimanche(date.c_str()) != 0 ||
                 EstSamedi(date.c_str()) != 0
             ? 1
             : 0;
}

int32_t Acte_ControlerDepassementQualifie(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                          uint64_t utilise) {
  if (groupe != 1610) return 1;
  const int64_t drapeaux = nombre(1100, 1, 2, zone, utilise);
  const int64_t convention = nombre(1120, 1, 5, zone, utilise);
  if ((drapeaux & 0x4) != 0) return 1;
  // Conventions 2 and 3 exempt the act while flag 0x1 is clear; with it set, the checks below
  // apply to them as well.
  if ((drapeaux & 0x1) == 0 && (convention == 2 || convention == 3)) return 1;

  const std::string qualificatif =
      champ(groupe, occurrence, DetailActe_Champ(groupe, RoleActe::qualificatif), zone, utilise)
          .value_or(std::string());
  int32_t indicateur = 0;
  CCAM22_IndicateurActe(groupe, occurrence, zone, utilise, &indicateur);
  // The indicator starts at 0, so an act for which none is obtained passes without asking for its
  // base.
  if (indicateur == 0) return 1;

  int64_t base = 0;
  if (services().BaseRemboursementCCAM(groupe, occurrence, zone, utilise, &base) == 0) return 1;
  static const std::string centiemes = " centièmes"_w1252.c_str();
  Fen_AjouterChaine(Fen_Trace(), "\n\nBase de remboursement ycm : ");
  Fen_AjouterChaine(Fen_Trace(), (std::to_string(base) + centiemes).c_str());

  int64_t honoraires = 0;
  if (KOB_Get_field_int(groupe, occurrence, DetailActe_Champ(groupe, RoleActe::honoraires), zone,
                        utilise, &honoraires) == 0)
    return 1;
  // Compared as whole numbers in the same unit: a base of 6000 covers a fee of 6000, while 4000
  // does not and leads to the exceptions below.
  if (base >= honoraires) return 1;
  // The length must be exactly 1: "DA" is not a qualifier, and for an empty text strchr would
  // match the '\0' that ends the list and accept it.
  if (qualificatif.size() == 1 && std::strchr("NFEDAMBC", qualificatif[0]) != nullptr) return 1;

  const auto specialite = static_cast<int32_t>(nombre(1120, 1, 6, zone, utilise));
  if ((drapeaux & 0x1) != 0 && (specialite == 18 || specialite == 19 || specialite == 36) &&
      services().Facture_AActeDentaire() != 0) {
    // Adds its bit and keeps the others; the act passes, and the bit is what remains of the wrong
    // qualifier for later rules.
    EtatRegles() |= kEtatReglesQualificatifCMU;
    return 1;
  }
  // Past this point a 1513 group, a dental specialty and a dental act code are all needed to pass;
  // the first one missing refuses the act.
  if (KOB_Struct_exists(1513, 1, zone, utilise) == 0) return 0;
  if (EstSpecialiteDentaire(specialite) == 0) return 0;
  const std::string code =
      champ(groupe, occurrence, DetailActe_Champ(groupe, RoleActe::code), zone, utilise)
          .value_or(std::string());
  return services().TablDent_ActeDentaire(code.c_str()) != 0 ? 1 : 0;
}

ServicesControleCCAM ControleCCAM_DefinirServices(const ServicesControleCCAM& s) {
  // Answers the former table so that a caller can put it back when done.
  return famille.installer(s);
}
