// Follow-up of the sent attachment batches: sending, service messages, check after a reception.
#include "suivi_lots_pj.h"

#include <charconv>
#include <memory>
#include <new>
#include <vector>

#include "chemins.h"
#include "courriers_retour.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "envoi_b2.h"
#include "documents_scor.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "formation_lots_pj.h"
#include "lots_en_erreur.h"
#include "modele_pj.h"
#include "pieces_jointes_historique.h"
#include "profils.h"
#include "retours_commun.h"
#include "xml.h"

using namespace thelvane::cp1252;
namespace r = thelvane::retours;
namespace scor = thelvane::scor;

namespace {

// Base given to DateMinutesDepuis. The check works on differences between two such counts, so both
// sides must come from minutes_pj.
constexpr uint32_t kAnneeBase = 1997;
// Rows allocated by PJ_SurveillerEnvois and the limit it gives to the listing: a file past the
// 4096th is not looked at in that check.
constexpr int32_t kMaxPiecesEnvoyees = 4096;
constexpr uint32_t kTailleDans = 64;  // `Dans`: 63 characters
constexpr char kCircuitPapier[] = "Circuit papier";
constexpr char kSansARL[] = "sans ARL";

struct EtatSuivi {
  // Not null at any time: it starts on the batch formation's maker and LotPJ_DefinirCreateurB2
  // turns a null into that same maker, which is why creer_b2 calls it without a test.
  CreateurB2PJ createur = &LotPJ_CreerFichierB2;
};
EtatSuivi& etat() {
  static EtatSuivi e;
  return e;
}

std::string entete(std::string_view lot) { return scor::chemin_entete_lot(lot); }

// A batch name read from a history or given by the mail names files of the attachment
// directory only as a bare name.
bool nom_de_lot(std::string_view lot) { return Chemin_NomSimple(std::string(lot).c_str()) == 1; }

// A null `valeur` is how `Envoi` and `Dans` are cleared on the attachments listed by header `e`.
void ecrire_cle_lot(const std::string& e, const char* cle, const char* valeur) {
  LotPJ_EcrireCle(e.c_str(), cle, valeur);
}

// The batch goes out again: no `Envoi` any more and `Réémission` "O" on each attachment.
void preparer_reemission(const std::string& e) {
  // With `Envoi` gone, surveiller_piece leaves the batch's other attachments alone later in the
  // same loop. That is what keeps a batch of three attachments to one new B2 file instead of
  // three.
  ecrire_cle_lot(e, scor::kCleEnvoi, nullptr);
  // This mark outlives the new sending: LotPJ_TraiterRejetService and surveiller_piece read it to
  // choose an error or the paper circuit over another sending.
  ecrire_cle_lot(e, scor::kCleReemission, "O");
}

int32_t creer_b2(int64_t fenetre, std::string_view lot, const std::string& adresse) {
  const std::string archive = std::string(lot) + ".zip";
  return etat().createur(fenetre, adresse.c_str(), archive.c_str());
}

std::string texte_persistant() {
  return r::info_ajouter(
      "Erreur persistante de t\xE9l\xE9transmiion",
      {" :\n>> Des PJ sont d\xE9""finitivement en erreur de t\xE9l\xE9transmission et "
       "vraisemblablement non prises en compte.",
       "\n>> Ces PJ doivent \xEAtre envoy\xE9""es par le circuit papier traditionnel."});
}

// Final state of an unacknowledged attachment. The `Erreur` written here makes surveiller_piece
// return early from then on, so the warning is shown once per attachment and not after each
// reception.
void circuit_papier(const std::string& numero) {
  scor::ecrire_historique_pj(numero, {{scor::kCleMention, kCircuitPapier}});
  PJ_AvertirErreurPersistante();
  scor::ecrire_historique_pj(numero, {{scor::kCleErreur, kSansARL}});
  scor::exporter_pj(numero, 'X', kSansARL);
}

// The 9 characters before the extension of a "P-<n>.pd_" path.
std::string numero_de(std::string_view chemin) {
  // 13 is the 9 characters of the number plus the 4 of ".pd_": "P-000000011.pd_" gives
  // "000000011". A shorter path gives "", which also keeps the subtraction from wrapping.
  if (chemin.size() < 13) return {};
  return std::string(chemin.substr(chemin.size() - 13, 9));
}

// Decides what becomes of one sent attachment at the time `reception`. The early returns drop what
// is not ours, not sent, already settled or too recent; then the first case that fits wins, in the
// order paper attachment, on hold, already sent again, first sending again. The order matters,
// since an attachment may carry several of these keys at once.
void surveiller_piece(int64_t fenetre, const std::string& chemin, uint64_t reception,
                      const std::string& identifiant) {
  // Traced before the filters, so skipped files appear in the trace too.
  Fen_AjouterChaine(Fen_Trace(), ("\n" + chemin).c_str());
  const std::string n = numero_de(chemin);
  if (!scor::numero_pj_valide(n)) return;
  const std::string his = scor::chemin_historique(n);
  const std::string regroup = scor::lire_historique(his, n, scor::kCleRegroupFSE);
  // `RegroupFSE` must begin with the practitioner's identifier; an empty identifier turns this
  // filter off.
  if (!identifiant.empty() && !regroup.starts_with(identifiant)) return;
  const std::string envoi = scor::lire_historique(his, n, scor::kCleEnvoi);
  const std::string erreur = scor::lire_historique(his, n, scor::kCleErreur);
  // `Envoi` is empty when nothing was sent or when an earlier attachment of the same batch has
  // just prepared the sending again. A filled `Erreur` means settled, "A" (accepted) included.
  if (envoi.empty() || !erreur.empty()) return;
  const uint64_t envoye = scor::minutes_pj(envoi);
  // The counts are unsigned: without the first comparison, a sending dated after the reception
  // would wrap to a huge delay and pass as overdue. Sent at 202512160000, a reception at
  // 202512172359 gives 2879 and stops here, one at 202512180000 gives 2880 and goes on.
  if (reception < envoye || reception - envoye < kMinutesSansARL) return;
  const std::string attente = scor::lire_historique(his, n, scor::kCleAttente);
  const std::string externe = scor::lire_historique(his, n, scor::kClePJExterne);
  if (externe == n) {
    // A paper attachment has nothing to be acknowledged: sent is accepted.
    scor::ecrire_historique_pj(n, {{scor::kCleErreur, "A"}});
  } else if (!attente.empty()) {
    // While the fifteen days run nothing is written, and being in this branch also keeps the
    // attachment from being sent again. The order of the comparisons guards against the same
    // unsigned wrap as above.
    const uint64_t depuis = scor::minutes_pj(attente);
    if (reception >= depuis && reception - depuis >= kMinutesAttente) circuit_papier(n);
  } else if (!scor::lire_historique(his, n, scor::kCleReemission).empty()) {
    circuit_papier(n);
  } else {
    // A `Dans` that is not a bare name gets neither marks nor a new sending, as it would otherwise
    // be used to build file paths.
    const std::string dans = scor::lire_historique(his, n, scor::kCleDans, kTailleDans);
    if (nom_de_lot(dans)) {
      const std::string e = entete(dans);
      preparer_reemission(e);
      // A batch whose header is gone has no attachment list to mark: the attachment at hand
      // takes the marks of the sending again itself, so that a sending that cannot be made is
      // reported once and not at every reception.
      if (!r::fichier_existe(e))
        scor::ecrire_historique_pj(
            n, {{scor::kCleEnvoi, std::nullopt}, {scor::kCleReemission, "O"}});
      // The receiver comes from the attachment's own history and not from the header as in
      // adresse_lot, so it is known even when the header is gone. Scheme at positions 11 and 12,
      // fund at 13 to 15; the size tests leave a missing part empty, where substr could throw or
      // return a truncated one.
      const std::string regime = regroup.size() >= 13 ? regroup.substr(11, 2) : std::string();
      const std::string caisse = regroup.size() >= 16 ? regroup.substr(13, 3) : std::string();
      creer_b2(fenetre, dans, LotPJ_AdresseDestinataire(regime, caisse));
    }
  }
  // Last, so that the entry is replaced after the history writes of whichever branch ran.
  CacheHistoriquePJ_RemplacerEntree(scor::repertoire_pj().c_str(), his.c_str(), n.c_str());
}

int32_t appliquer_message_service(int64_t fenetre, const char* lot, const char* code) {
  return LotPJ_TraiterRejetService(fenetre, lot, code);
}

}  // namespace

namespace thelvane::scor {

uint64_t minutes_pj(std::string_view horodatage) {
  auto nombre = [&](std::size_t debut, std::size_t taille) -> uint64_t {
    if (horodatage.size() < debut + taille) return 0;
    uint64_t v = 0;
    const char* d = horodatage.data() + debut;
    const auto [fin, err] = std::from_chars(d, d + taille, v);
    // from_chars stops at the first non-digit and still reports success, so the end is compared
    // too: "08x0" counts as 0 and not as 8.
    return err != std::errc() || fin != d + taille ? 0 : v;
  };
  // Date and time are read apart, so a bad time keeps the day: "20251218xx01" equals
  // "202512180000".
  return DateMinutesDepuis(nombre(0, 8), nombre(8, 4), kAnneeBase);
}

std::string adresse_lot(const std::string& e) {
  char identification[256];
  LireValeurXML("Entete|Document|Lien|Identification", 1, "", identification,
                sizeof identification, e.c_str());
  if (identification[0] == '\0')
    LireValeurXML("Entete|Document|LienExterne|Identification", 1, "", identification,
                  sizeof identification, e.c_str());
  // The fields are views into `identification` and must not outlive it.
  std::vector<std::string_view> champs;
  std::string_view reste(identification);
  for (;;) {
    const std::size_t point = reste.find('.');
    // Without a further dot `point` is npos and substr takes the whole rest, so the last field is
    // kept before the loop ends.
    champs.push_back(reste.substr(0, point));
    if (point == std::string_view::npos) break;
    reste.remove_prefix(point + 1);
  }
  // Checked before indexing and cutting. A fourth field "011230001" gives scheme "01" and fund
  // "123"; "1.2" has two fields and gives "".
  if (champs.size() < 4 || champs[3].size() < 5) return {};
  return LotPJ_AdresseDestinataire(champs[3].substr(0, 2), champs[3].substr(2, 3));
}

}  // namespace thelvane::scor

void PJ_AvertirErreurPersistante() { r::montrer_resultat(texte_persistant(), "Avertissement"); }

CreateurB2PJ LotPJ_DefinirCreateurB2(CreateurB2PJ createur) {
  const CreateurB2PJ avant = etat().createur;
  etat().createur = createur != nullptr ? createur : &LotPJ_CreerFichierB2;
  return avant;
}

// The `Envoi` written here starts the two-day delay measured by PJ_SurveillerEnvois. A null name
// or one that is not bare is ignored, with the same answer 0.
int32_t PJ_MarquerEnvoi(int64_t, const char* lot, const char* date, const char* sujet) {
  if (lot == nullptr || !nom_de_lot(lot)) return 0;
  const std::string e = entete(lot);
  LotPJ_EcrireCle(e.c_str(), scor::kCleEnvoi, date);
  if (r::parametre_oui("Export_PJ")) LotPJ_Exporter(e.c_str(), scor::kFichierExportPJ, 'S', sujet);
  return 0;
}

int32_t LotPJ_MettreEnAttente(int64_t, const char* lot) {
  if (lot == nullptr || !nom_de_lot(lot)) return 0;
  const std::string e = entete(lot);
  const std::string maintenant = scor::horodatage_envoi();
  LotPJ_EcrireCle(e.c_str(), scor::kCleAttente, maintenant.c_str());
  LotPJ_EcrireCle(e.c_str(), scor::kCleMention, "Mis en attente");
  return 0;
}

int32_t LotPJ_TraiterRejetService(int64_t fenetre, const char* lot, const char* code_donne) {
  if (lot == nullptr || !nom_de_lot(lot)) return 0;
  const std::string code = code_donne != nullptr ? code_donne : "";
  const std::string e = entete(lot);
  // Must come before preparer_reemission, which sets the very mark tested here; the other way
  // round, a first rejection would be taken for a second one.
  if (LotPJ_DejaReemis(e.c_str()) != 0) {
    LotPJ_EcrireCle(e.c_str(), scor::kCleErreur, code.c_str());
    if (r::parametre_oui("Export_PJ"))
      LotPJ_Exporter(e.c_str(), scor::kFichierExportPJ, 'X', code.c_str());
    return 0;
  }
  preparer_reemission(e);
  // A header naming no receiver (paper attachments only, or an identification too short) cannot
  // go out again as it is: its scans wait for the next batch like after any other rejection.
  const std::string adresse = code.starts_with('1') ? scor::adresse_lot(e) : std::string();
  if (!adresse.empty()) {
    creer_b2(fenetre, lot, adresse);
    return 0;
  }
  // Dissolving: the attachments leave the batch and their scans are put back, while `Réémission`
  // stays "O" on them.
  ecrire_cle_lot(e, scor::kCleDans, nullptr);
  LotPJ_Restaurer(e.c_str());
  return 0;
}

int32_t PJ_SurveillerEnvois(int64_t fenetre) {
  const std::string date =
      r::lire(scor::chemin_pj("Recept"), "Derni\xE8re_r\xE9""ception", "Date", 16);
  if (date.empty()) return 1;
  std::unique_ptr<char[][kTailleLigneListe]> lignes(
      new (std::nothrow) char[kMaxPiecesEnvoyees][kTailleLigneListe]);
  if (!lignes) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "D\xE9verrouille Lots", 0x08);
    return 1;
  }
  const std::string dossier = scor::repertoire_pj();
  if (!r::dossier_existe(dossier)) return 0;
  const uint64_t reception = scor::minutes_pj(date);
  const std::string identifiant =
      Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal(), 9);
  // Capped again after the call, so the loop cannot run past the allocated rows whatever count the
  // listing answers.
  const int32_t n = std::min<int32_t>(
      ListerRepertoire(lignes.get(), dossier.c_str(), kMaxPiecesEnvoyees, "*.pd_"),
      kMaxPiecesEnvoyees);
  // Strings built for an attachment may fail to allocate. The check then stops with 1, and the
  // attachments already handled keep what was written.
  try {
    for (int32_t i = 0; i < n; ++i) surveiller_piece(fenetre, lignes[i], reception, identifiant);
  } catch (const std::bad_alloc&) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "D\xE9verrouille Lots", 0x08);
    return 1;
  }
  return 0;
}

// Connects the three moments of a batch's life: mail messages lead to the rejection and hold
// handling, a reception of returns to the check, and the departure of a B2 file to
// PJ_MarquerEnvoi.
void SuiviLotsPJ_Installer() {
  ServicesCourriersRetour s{};
  s.PJ_AppliquerMessageService = &appliquer_message_service;
  s.PJ_MettreEnAttente = &LotPJ_MettreEnAttente;
  CourriersRetour_DefinirServices(s);
  Lots_DefinirSurveillancePJ(&PJ_SurveillerEnvois);
  EnvoiB2_DefinirMarquageEnvoiPJ(&PJ_MarquerEnvoi);
}
