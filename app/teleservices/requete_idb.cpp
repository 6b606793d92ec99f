// The complementary insurer's rights request (IDB) and what it shares with the commitment request
// (CLC): the request context, the answer flux, the beneficiary's block edited on a copy, the
// commands 408 and 9408.
#include "requete_idb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "assertions_cps.h"
#include "amc_actes.h"
#include "amc_determination.h"
#include "annuaire_amc.h"
#include "appels_kob.h"
#include "beneficiaires.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dates_reference.h"
#include "dossier_application.h"
#include "echange_soap.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "flux_patient.h"
#include "flux_xml.h"
#include "fragments_amc.h"
#include "impression.h"
#include "messages_postes.h"
#include "profils.h"
#include "requete_clc.h"
#include "selamc.h"
#include "services_installables.h"
#include "services_pont.h"
#include "statistiques_amc.h"
#include "tables_tab.h"
#include "verification_amc.h"
#include "xml.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;
constexpr int32_t kDrapeauInformation = 0;
constexpr int32_t kDrapeauxQuestionOuiNon = 0x70;
constexpr int32_t kReponseNon = 3;
constexpr uint32_t kDrapeauxEchange = 0x8;
// The buffer allocated in RequeteIDB::executer() and the length used in service_amc::echanger()
// both rest on this size; the latter writes a terminator into the last byte, so a caller's buffer
// must be at least this long.
constexpr std::size_t kTailleReponse = 16384;
constexpr uint64_t kModeDefinitionAMC = 0x8000000;
constexpr int32_t kCommandeDefinirAMC = 49;
constexpr int32_t kCommandeIDB = 408;
constexpr int32_t kCommandeCLC = 9408;
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kGroupeMutuelle = 107;
constexpr int32_t kGroupePeriodesMutuelle = 108;
constexpr int32_t kGroupeAMC = 109;
constexpr int32_t kGroupeIndicateurs = 112;
constexpr int32_t kGroupeEngagement = 114;
constexpr int32_t kGroupeFacture = 1100;
constexpr int32_t kGroupeOrganismeAMC = 1321;
constexpr int32_t kPanneauEtat = 0;
constexpr int32_t kPanneauStatut = 2;
constexpr int32_t kPanneauService = 67;
constexpr int32_t kPanneauFacture = 70;
// Owner read and write only, set on Patient.par after the beneficiary's data has been written to
// it.
constexpr mode_t kModeFlux = 0600;

const char* profil() { return Chemin_ProfilPrincipal(); }
const char* ben() { return "Bénéficiaire"_w1252.c_str(); }

// A null `fichier` means the main profile; the answer flux is read by passing its path instead.
std::string cle(const char* section, const char* nom, const char* defaut = "", uint32_t taille = 1024,
                const char* fichier = nullptr) {
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
bool oui(const char* section, const char* nom, bool defaut) {
  return Ini_LireOuiNon(section, nom, defaut ? 1 : 0, profil()) != 0;
}
// A null `valeur` deletes the key, which is how this file clears an earlier request's values.
void ecrire(const char* section, const char* nom, const char* valeur, const char* fichier = nullptr) {
  WritePrivateProfileString(section, nom, valeur, fichier != nullptr ? fichier : profil());
}
void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }
void fenetre_ajouter(int64_t fenetre, const std::string& texte) { Fen_AjouterChaine(fenetre, texte.c_str()); }

// The process-wide state of the two requests.
struct EtatServiceAMC {
  int32_t clc = 0;         // the rights answer named the commitment service
  // The buffer outlives the request: it stays allocated until IDB_Terminer() or the next request
  // replaces it.
  std::unique_ptr<char[]> reponse;
};
EtatServiceAMC& etat() {
  static EtatServiceAMC e;
  return e;
}

// -- the services' own places ----------------------------------------------------------------------

// The rights and commitment requests sign with assertion slot 2.
int32_t assertion_cps() { return Cps_AssertionEmplacement(2, 1, 1); }
// No address is passed here: the endpoint and the templates must already be in [Host] and
// [Requete], where copier_serveur() puts them.
int echanger(int64_t fenetre, char* resultat, int32_t taille) {
  return Teleservice_Appeler(fenetre, 0, kDrapeauxEchange, resultat, taille);
}
void executer(int64_t fenetre, int32_t commande) { PosterMessage(fenetre, commande, 1); }
int32_t bornes_dates_repli(const uint8_t*, uint64_t, uint32_t*, uint32_t*) {
  Service_NonDisponible("ServiceAMC.Actes_BornesDates");
  return 0;
}
void effacer_drapeau_repli() { Service_NonDisponible("ServiceAMC.DeterminerAMC_EffacerDrapeauAnnuaire"); }
// The act date bounds of the tariff rules over every act of the invoice: known when an act has
// a date (the bounds are then never 0).
int32_t bornes_actes(const uint8_t* facture, uint64_t utilise, uint32_t* debut, uint32_t* fin) {
  uint32_t premier = 0, dernier = 0;
  Actes_BornesDates(facture, utilise, 1, &premier, &dernier);
  // Without a dated act the function returns 0 and leaves both outputs as the caller set them.
  if (dernier == 0) return 0;
  *debut = premier;
  *fin = dernier;
  return 1;
}

// Fallbacks in the member order of ServicesServiceAMC, since the initialiser is positional. They
// name the missing service and mostly return a failing result, so a request stops early: a zero
// from pelv_charge ends preparer_requete(), and a false from controler keeps an answer from being
// applied.
constexpr ServicesServiceAMC kReplis{
    [] { Service_NonDisponible("ServiceAMC.pelv_charge"); return 0; },
    [] { Service_NonDisponible("ServiceAMC.assertion_cps"); return 0; },
    [] { Service_NonDisponible("ServiceAMC.carte_orbile_presente"); return 0; },
    [](int64_t, char* r, int32_t t) {
      Service_NonDisponible("ServiceAMC.echanger");
      // The caller reads the buffer as a string even after a failure, so it has to be terminated.
      if (t > 0) r[0] = '\0';
      return 1;
    },
    [](int64_t, const ControleReponseAMC&) {
      Service_NonDisponible("ServiceAMC.controler");
      return false;
    },
    [](int64_t, int32_t) { Service_NonDisponible("ServiceAMC.executer"); },
    [](int64_t, int32_t, char, uint64_t) { Service_NonDisponible("ServiceAMC.determiner_amc"); return 0; },
    [](int64_t, const uint8_t*, uint64_t) { Service_NonDisponible("ServiceAMC.actes_ob_amc"); return 0; },
    bornes_dates_repli,
    effacer_drapeau_repli,
    [](int64_t) { Service_NonDisponible("ServiceAMC.annuaire_rechercher"); return 0; },
    [](int64_t) { Service_NonDisponible("ServiceAMC.annuaire_terminer"); return 1; }};

using thelvane::runtime::Service;
// A function static, so the table is built at its first use, whatever the initialisation order of
// the program's other globals.
auto& famille() {
  using S = ServicesServiceAMC;
  static thelvane::runtime::ServicesInstallables f(
      "ServiceAMC", kReplis, Service{"pelv_charge", &S::pelv_charge},
      Service{"assertion_cps", &S::assertion_cps}, Service{"carte_orbile_presente", &S::carte_orbile_presente},
      Service{"echanger", &S::echanger}, Service{"controler", &S::controler}, Service{"executer", &S::executer},
      Service{"determiner_amc", &S::determiner_amc}, Service{"actes_ob_amc", &S::actes_ob_amc},
      Service{"bornes_dates", &S::bornes_dates}, Service{"effacer_drapeau_annuaire", &S::effacer_drapeau_annuaire},
      Service{"annuaire_rechercher", &S::annuaire_rechercher},
      Service{"annuaire_terminer", &S::annuaire_terminer});
  return f;
}

// -- the rights request ----------------------------------------------------------------------------

class RequeteIDB {
 public:
  explicit RequeteIDB(int64_t fenetre) : fenetre_(fenetre) {}
  int32_t executer();

 private:
  // Ends the statistics line and passes the result through. Returns after stat_.ouvrir() go
  // through here; those before it have no line to close.
  int32_t fermer(int32_t r) {
    stat_.fermer();
    return r;
  }
  bool date_reference_acceptee();
  // With [SELAMC] `Capture_Erreurs` on, which is the default, the message is not shown from here.
  void rapporter_si_non_capture(const std::string& texte) {
    if (!oui("SELAMC", "Capture_Erreurs", true)) service_amc::erreur(fenetre_, texte.c_str());
  }
  int32_t appliquer();
  bool appliquer_clc(const std::string& service);
  int32_t appliquer_engagement();
  void ecrire_formules();
  // Reads the [IDB] section of the answer flux, so its values belong to this request only once the
  // exchange has rewritten that file.
  std::string idb(const char* nom, uint32_t taille = 1024) const {
    return cle("IDB", nom, "", taille, flux_.c_str());
  }

  int64_t fenetre_;
  StatistiqueAMC stat_;
  std::string flux_ = Chemin_FichierInterfaceTexte("Actes_IDB.par");
  std::string domaine_;
  // A copy of the rights zone taken when the request object is built. Edits stay in it until
  // appliquer() writes it back whole, so it must be taken again after anything else has changed
  // the zone.
  service_amc::BlocBeneficiaire bloc_;
};

// An empty reference date is accepted. Otherwise the distance to the working date must stay below
// a limit from the profile, both limits being exclusive: by default 7 days ahead pass and 8 are
// refused, 363 days back pass and 364 are refused.
bool RequeteIDB::date_reference_acceptee() {
  const std::string texte = cle(ben(), "Date_référence"_w1252.c_str(), "", 16);
  if (texte.empty()) return true;
  const uint32_t r = service_amc::date_aaaammjj(texte);
  const uint32_t t = DateTravail();
  if (r > t) {
    const auto maximum = static_cast<int64_t>(GetPrivateProfileInt("IDB", "Max_nb_jours_anticipation", 8, profil()));
    if (service_amc::jours_entre(t, r) >= maximum) {
      service_amc::erreur(fenetre_, "IDB ne peut être interrogé par anticipation avec une date de référence aussi éloignée dans le temps"_w1252.c_str());
      return false;
    }
    return true;
  }
  const auto maximum = static_cast<int64_t>(GetPrivateProfileInt("IDB", "Max_nb_jours", 364, profil()));
  if (service_amc::jours_entre(r, t) >= maximum) {
    service_amc::erreur(fenetre_, "IDB ne peut être interrogé avec une date de référence aussi ancienne"_w1252.c_str());
    return false;
  }
  return true;
}

// The endpoint and the reference date are checked first, then the server keys are copied, the
// context is written and the exchange runs. A failed exchange, an error in the flux or a failed
// check returns 0 before appliquer(), so the edits of `bloc_` do not reach the rights zone on
// those paths.
int32_t RequeteIDB::executer() {
  const ServicesServiceAMC& s = service_amc::services();
  CLC_Reinitialiser();
  CLC_EffacerEchec();
  EtatServiceAMC& e = etat();
  // With nothrow a failed allocation gives a null pointer, reported below with its own message
  // instead of an exception.
  e.reponse.reset(new (std::nothrow) char[kTailleReponse]);
  if (!e.reponse) {
    service_amc::erreur(fenetre_, "Erreur interne d'allocation");
    return 0;
  }
  e.reponse[0] = '\0';
  IDB_EcrireEntete(fenetre_);
  // Both keys are needed for an exchange. This test comes before the statistics line is opened,
  // hence the plain return.
  if (cle("IDB", "URL", "", 256).empty() || cle("IDB", "Host", "", 256).empty()) {
    service_amc::erreur(fenetre_, "IDB ne peut être interrogé suite à une erreur sur l'annuaire AMC"_w1252.c_str());
    SELAMC_EffacerTop();
    return 0;
  }
  if (!date_reference_acceptee()) return 0;
  service_amc::copier_serveur("IDB");
  stat_.ouvrir("IDB;");
  if (!service_amc::preparer_requete(fenetre_)) return fermer(0);
  domaine_ = cle("Standard", "Domaine", "", 16);
  char reference[16];
  const uint32_t r = DateReference();
  // The date is a number in year, month, day order: 20240315 splits into 15, 03 and 2024 and gives
  // "15/03/2024".
  std::snprintf(reference, sizeof reference, "%02u/%02u/%04u", r % 100, (r / 100) % 100, r / 10000);
  // appliquer_engagement() reads this key back to compare the reference date with the start of the
  // rights period.
  ecrire("Standard", "DateRefIDB", reference);
  tracer("\nDate de référence IDB : "_w1252.c_str() + std::string(reference) + "\n");
  EcrireContexteIDB();
  const int echec = service_amc::echanger(
      fenetre_, stat_, "Actes_IDB.par", e.reponse.get(),
      "Interrogation pour l'Informationn des Droits AMC du Bénéficiaire en cours..."_w1252.c_str(),
      "Interrogation pour l'Informationn des Droits AMC du Bénéficiaire terminée"_w1252.c_str());
  const char* reponse = e.reponse.get();
  if (echec != 0) {
    // The statistics get a fixed text, while the user gets the exchange's own text when it left
    // one and a general message otherwise.
    stat_.champ("Erreur de connexion");
    rapporter_si_non_capture(reponse[0] != '\0' ? std::string(reponse)
                                                : "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str());
    return fermer(0);
  }
  // The exchange can succeed and still bring back an error: a code in [TLSi] means that no rights
  // came, so the request stops with the reason and the code.
  const std::string code = cle("TLSi", "Erreur", "", 32, flux_.c_str());
  if (!code.empty()) {
    const std::string texte = cle("TLSi", "Raison", "", 1024, flux_.c_str()) + "\nErreur " + code;
    stat_.champ(texte);
    rapporter_si_non_capture(texte);
    SELAMC_EffacerTop();
    return fermer(0);
  }
  // A failed check applies nothing: the answer is not the insurer's.
  if (!s.controler(fenetre_, ControleReponseAMC{"IDB", "ReponseIdb", true})) return fermer(0);
  // The insurer's comment is shown before the answer is applied, and only with [SELAMC] `Messages`
  // on, its default.
  const std::string commentaire = idb("Commentaire", 256);
  if (!commentaire.empty() && oui("SELAMC", "Messages", true))
    BoiteMessage(fenetre_, commentaire.c_str(), "Commentaire issu des Services en ligne AMC - IDB", kDrapeauInformation);
  return fermer(appliquer());
}

// Edits the copied block, then writes the profile and Patient.par, then follows the service that
// the answer names. The edits come first because they can fail for lack of room; at that point
// neither a file nor the rights zone has been touched.
int32_t RequeteIDB::appliquer() {
  const std::string patient_par = Chemin_FichierInterfaceTexte("Patient.par");
  // The version of the patient flux decides the spelling: version 0 uses the accented section and
  // key names, the others plain letters.
  const bool accents = VersionFluxPatient() == 0;
  const char* s_ben = accents ? ben() : "Beneficiaire";
  // The rights zone's edits first, on the copy: an answer that does not fit is refused whole.
  const std::string date1 = idb("Date1", 128), date2 = idb("Date2", 128);
  // Groups 112 and 114 are created now because BlocBeneficiaire::ecrire() refuses a field that
  // does not exist, and appliquer_engagement() writes field 1 of both. Without a block for this
  // beneficiary, `place` is false and the answer is refused.
  const bool place = bloc_.present() && bloc_.ajouter_si_absent(kGroupeIndicateurs, 7) &&
                     bloc_.ajouter_si_absent(kGroupeEngagement, 2);
  // The period's bounds are fields 5 and 6 in group 109 but 1 and 2 in group 108. A missing date,
  // or a block without a period group, counts as success because there is nothing to write.
  auto periode = [&](const std::string& date, int32_t champ_109, int32_t champ_108) {
    if (date.empty()) return true;
    char d[16];
    DateVersAAAAMMJJHHMM(date.c_str(), d);
    const int32_t g = bloc_.groupe_periode();
    if (g == 0) return true;
    return bloc_.ecrire(g, g == kGroupeAMC ? champ_109 : champ_108, d);
  };
  if (!place || !periode(date1, 5, 1) || !periode(date2, 6, 2)) {
    service_amc::erreur(fenetre_, "Réponse IDB non appliquée : la zone de la carte patient est pleine"_w1252.c_str());
    return 0;
  }
  // The old identifier goes first, so an answer without `Id` does not keep the one of an earlier
  // request.
  ecrire("Standard", "IdReponseIbd", nullptr);
  const std::string id = idb("Id", 128);
  if (!id.empty()) ecrire("Standard", "IdReponseIbd", id.c_str());
  const std::string adh = idb("Adh", 128);
  if (!adh.empty())
    ecrire(s_ben, accents ? "Adhérent"_w1252.c_str() : "Adherent", adh.c_str(), patient_par.c_str());
  for (const auto& [nom, date] : {std::pair{"Date1", &date1}, std::pair{"Date2", &date2}}) {
    if (date->empty()) continue;
    char d[16];
    // Patient.par takes the day-first form, whereas the rights zone received the same dates year
    // first with hours and minutes.
    DateVersJJMMAA(date->c_str(), d);
    ecrire(s_ben, nom, d, patient_par.c_str());
  }
  // The mode is set after the writes, so it also covers a Patient.par that they have just created.
  Ini_ViderSiModifie(patient_par.c_str());
  ::chmod(patient_par.c_str(), kModeFlux);
  // The service the insurer asks for the invoice.
  std::string service = idb("Service", 8);
  // The key carries the practitioner's domain between "Action" and "Sd"; a domain "X" would read
  // "ActionXSd".
  const std::string action = idb(("Action" + domaine_ + "Sd").c_str(), 8);
  // The statistics keep the service as the insurer sent it, before "FTP" is replaced by the
  // action.
  stat_.champ(service.empty() ? action : service);
  if (service.empty() || service == "FTP") service = action;
  // Set on every applied answer, 0 included, so the mark of an earlier answer does not persist.
  ServiceAMC_MarquerCLC(service == "CLC" ? 1 : 0);
  // Without `Service_AMC` the commitment mark stands, but the current AMC definition is kept.
  if (service == "CLC" && !idb("Service_AMC", 80).empty()) {
    if (!appliquer_clc(service)) return 0;
  }
  if (service == "090") {
    // Zero or more ends the request here: 0 when the zone is full, 1 when the user declined to
    // continue, in which case the block has already been written back.
    const int32_t r = appliquer_engagement();
    if (r >= 0) return r;
  }
  // On the ordinary path this is where the edits reach the rights zone. After appliquer_clc() the
  // block is a fresh copy, so writing it back keeps what the definition changed.
  bloc_.appliquer();
  if (!adh.empty()) {
    ecrire_formules();
    AfficherChampPanneau(fenetre_, kPanneauService, "IDB");
    AfficherChampPanneau(fenetre_, kPanneauEtat, "");
  }
  return 1;
}

// The insurer names its commitment service: the AMC definition takes it from AMC.par, the invoice
// is determined again, and the commitment request will look its endpoint up afresh.
bool RequeteIDB::appliquer_clc(const std::string&) {
  const ServicesServiceAMC& s = service_amc::services();
  const std::string amc = Chemin_FichierInterfaceTexte("AMC.par");
  char jour[16];
  const uint32_t t = DateTravail();
  // Two-digit year here: 20240315 gives "15/03/24". Both dates of the definition are the working
  // date.
  std::snprintf(jour, sizeof jour, "%02u/%02u/%02u", t % 100, (t / 100) % 100, (t / 10000) % 100);
  std::string contenu = "[AMC]\r\nGestion=S\r\nOrganisme=" + idb("Service_AMC", 80) +
                        "\r\nCritere_secondaire=" + idb("Service_CSR", 80) +
                        "\r\nType_convention=" + idb("Service_typeConv", 80) + "\r\nDate1=" + jour +
                        "\r\nDate2=" + jour + "\r\n";
  if (!Ini_EcrireFichierPrive(amc.c_str(), contenu)) return false;
  // The definition changes the rights zone: the block's edits so far go in first.
  bloc_.appliquer();
  // The mark covers the nested definition and the new determination, and must be cleared on every
  // way out; IDB_Requete() clears it when an exception cuts this short.
  ServiceAMC_MarquerDefinition(1);
  const bool defini = service_amc::commande_imbriquee(fenetre_, kCommandeDefinirAMC, kModeDefinitionAMC);
  if (!defini) {
    stat_.champ("");
    // After a failed definition AMC.par is dropped both from the profile functions and from the
    // disk, so that its content does not serve a later one.
    Ini_Supprimer(amc.c_str());
    ::unlink(amc.c_str());
    ServiceAMC_MarquerDefinition(0);
    return false;
  }
  // Only an invoice in progress is determined again. A "2" or "3" in field 4 of group 1100 passes
  // 'O', anything else 'N'.
  if (ZoneFacture.utilise != 0) {
    const std::string tp = service_amc::champ_facture(kGroupeFacture, 4);
    if (s.determiner_amc(service_amc::fenetre_commande(), bloc_.rang(), tp == "2" || tp == "3" ? 'O' : 'N', 0) == 0) {
      ServiceAMC_MarquerDefinition(0);
      return false;
    }
  }
  ServiceAMC_MarquerDefinition(0);
  ecrire("CLC", "URL", nullptr);
  ecrire("CLC", "Host", nullptr);
  // The definition and the determination may have changed the rights zone; keeping the old copy
  // would undo that at the next appliquer().
  bloc_ = service_amc::BlocBeneficiaire();
  return true;
}

// A commitment numbered by the insurer. -1 to go on, else the request's result.
int32_t RequeteIDB::appliquer_engagement() {
  const ServicesServiceAMC& s = service_amc::services();
  ecrire("AMC", "Table", idb("VersionTable", 6).c_str());
  std::string engagement = idb("Engagement", 32);
  const int32_t g = bloc_.groupe_periode();
  const int32_t f_debut = g == kGroupeAMC ? 5 : 1, f_fin = g == kGroupeAMC ? 6 : 2;
  // The start of the period as a date: "202403010000" is cut to its first eight characters and
  // gives 20240301. Without a period group it is 0, so no date is earlier and no start is
  // rewritten.
  auto debut = [&] { return g == 0 ? 0u : service_amc::date_aaaammjj(bloc_.champ(g, f_debut).substr(0, 8)); };
  auto ecrire_periode = [&](int32_t champ, uint32_t d) {
    if (g == 0) return true;
    char t[16];
    // The zone wants hours and minutes as well: 20240315 is written as "202403150000".
    std::snprintf(t, sizeof t, "%08u0000", d);
    return bloc_.ecrire(g, champ, t);
  };
  bool place = true;
  const uint32_t reference = service_amc::date_aaaammjj(cle("Standard", "DateRefIDB", "", 16));
  // The start can only move back: a reference of 20240310 replaces a start of 20240315, but a
  // later reference changes nothing.
  if (reference != 0 && reference < debut()) place = ecrire_periode(f_debut, reference);
  const uint32_t fin = service_amc::date_aaaammjj(idb("Date_fin_engagement", 128));
  if (fin != 0) {
    // An end before the start pulls the start down to the same day, so the period is not inverted.
    // The new start must be in the copy before the end is written.
    if (fin < debut()) place = place && ecrire_periode(f_debut, fin);
    place = place && ecrire_periode(f_fin, fin);
    uint32_t premier = 0, dernier = 0;
    // The question arises only for an invoice with a dated act later than the end of the
    // commitment; an end on the day of the last act raises none.
    if (place && ZoneFacture.utilise != 0 &&
        s.bornes_dates(ZoneFacture.donnees, ZoneFacture.utilise, &premier, &dernier) != 0 && fin < dernier) {
      // Each text in its own variable: one expression of them is more than some compilers take.
      const std::string debut = "La date de fin d'engagement intervient avant la fin de la période de soins."_w1252.c_str();
      const std::string nb =
          "\nNB : la facturation AMC est possible sans utiliser les Services en ligne AMC pour la part non couverte."_w1252.c_str();
      // Inside this block `debut` is the message text and hides the lambda of the same name.
      const std::string question =
          debut + nb + "\nVoulez-vous sinon continuer en neutralisant les montants AMC pour la part non couverte ?";
      // On a No the adjusted period is still written to the rights zone, but the commitment number
      // is not, and the request ends with 1.
      if (CapturerQuestion(fenetre_, question.c_str(), service_amc::titre(), kDrapeauxQuestionOuiNon, 1) == kReponseNon) {
        bloc_.appliquer();
        return 1;
      }
    }
  }
  // An empty number only draws a warning; the steps below still run and write it as empty.
  if (engagement.empty())
    service_amc::avertissement(fenetre_, "Le numéro d'engagement retourné est vide dans le cas standard"_w1252.c_str());
  // Filtered once, before both uses, so the rights zone and the invoice derive from the same text.
  engagement = Chaine_FiltreeMajuscules(engagement);
  const std::string pj = idb("PJ_AMC", 2);
  place = place && bloc_.ecrire(kGroupeEngagement, 1, engagement) &&
          (pj.empty() || bloc_.ecrire(kGroupeIndicateurs, 1, pj.substr(0, 1)));
  // `bloc_` is dropped without being written back, so the rights zone keeps its earlier content.
  if (!place) {
    service_amc::erreur(fenetre_, "Réponse IDB non appliquée : la zone de la carte patient est pleine"_w1252.c_str());
    return 0;
  }
  bool present = false;
  // The invoice is updated only if it already has the field; `present` tells an empty field from a
  // missing one.
  service_amc::champ_facture(kGroupeOrganismeAMC, 1, &present);
  if (present) service_amc::ecrire_facture(kGroupeOrganismeAMC, 4, service_amc::sur_16(engagement));
  bool f5 = false;
  std::string indicateur = service_amc::champ_facture(kGroupeOrganismeAMC, 5, &f5);
  if (!pj.empty() && f5 && !indicateur.empty()) {
    // Only the first character is replaced and the rest of the field is kept, which is why an
    // empty field is skipped.
    indicateur[0] = pj[0];
    service_amc::ecrire_facture(kGroupeOrganismeAMC, 5, indicateur);
  }
  return -1;
}

// Formule_0 (Sd), Formuled_0 (Ad), Formuleh_0 (Hc) from the practitioner's domain, even when
// empty, then the domains ATM and ATEC.
void RequeteIDB::ecrire_formules() {
  // The key suffix "0" stands for the practitioner's own domain. The other two domains use their
  // name as suffix and are written only when they have a formula.
  service_amc::ecrire_formules(flux_.c_str(), domaine_.c_str(), "0", true);
  IDB_EcrireFormules(flux_.c_str(), "ATM");
  IDB_EcrireFormules(flux_.c_str(), "ATEC");
}

// -- the commands ------------------------------------------------------------------------------

int64_t g_fenetre_commande = 0;

// IDB_Requete() catches its own exceptions, so the buffer is released by IDB_Terminer() whatever
// the outcome.
void remplir_idb(int64_t fenetre) {
  IDB_Requete(fenetre);
  IDB_Terminer(fenetre);
}
void remplir_clc(int64_t fenetre) {
  CLC_Requete(fenetre);
  CLC_Terminer(fenetre);
}

// The practitioner's card is checked first; if that check fails, the patient check is not run.
bool cartes_lues(int64_t fenetre) {
  return Garde_CartePS(fenetre, service_amc::titre()) != 0 && Garde_Patient(fenetre, service_amc::titre()) != 0;
}

// The endpoint lookup for the rights (`idb`) or the commitment service, then the request, into a
// printed report when [SELAMC] `Debug`.
void lancer(int64_t fenetre, bool idb, bool annuaire, Rapport_Fonction remplir) {
  // The two keys are opposite, so the directory lookup finds exactly one service asked for.
  // `annuaire` is false when the endpoint is already known.
  if (annuaire) {
    ecrire("SELAMC", "Annuaire_IDB", idb ? "O" : "N");
    ecrire("SELAMC", "Annuaire_CLC", idb ? "N" : "O");
    if (oui("SELAMC", "Annuaire_appel", true)) {
      service_amc::services().annuaire_rechercher(fenetre);
      service_amc::services().annuaire_terminer(fenetre);
    }
  }
  // Rapport_Executer() is given no window, so the command's own is kept here for code that needs
  // it, such as the determination in appliquer_clc().
  g_fenetre_commande = fenetre;
  if (oui("SELAMC", "Debug", false)) Rapport_Executer(remplir);
  else remplir(fenetre);
}

// The handler is noexcept, so an exception leaving it would end the program; everything is caught
// and reported as an internal error.
void commande_idb(int64_t fenetre, CodeCommande) noexcept {
  try {
    if (cartes_lues(fenetre)) lancer(fenetre, true, true, remplir_idb);
  } catch (...) {
    KOB_Err_Message(fenetre, "Erreur interne", service_amc::titre(), kDrapeauErreur);
  }
}

void commande_clc(int64_t fenetre, CodeCommande) noexcept {
  try {
    if (!cartes_lues(fenetre)) return;
    // A commitment needs acts. With an empty invoice the command stops here, before any directory
    // lookup.
    if (ZoneFacture.utilise == 0) {
      AfficherEtatPanneau(fenetre, kPanneauFacture, 0, 2);
      AfficherChampPanneau(fenetre, kPanneauStatut, "Il faut préparer des actes"_w1252.c_str());
      KOB_Err_Message(fenetre, "Aucun acte n'a été défini"_w1252.c_str(), service_amc::titre(), kDrapeauErreur);
      return;
    }
    // The lookup runs only when no commitment address is set; appliquer_clc() deletes the [CLC]
    // keys to force a new one.
    lancer(fenetre, false, CLC_URLDefinie() == 0, remplir_clc);
  } catch (...) {
    KOB_Err_Message(fenetre, "Erreur interne", service_amc::titre(), kDrapeauErreur);
  }
}

}  // namespace

// -- shared with the commitment request ------------------------------------------------------------

namespace service_amc {

const char* titre() { return "Services en ligne AMC"; }
const ServicesServiceAMC& services() { return famille().en_place(); }

void erreur(int64_t fenetre, const char* message) { KOB_Err_Message(fenetre, message, titre(), kDrapeauErreur); }
void avertissement(int64_t fenetre, const char* message) {
  CapturerSignalement(fenetre, message, titre(), kDrapeauAvertissement, 1);
}

// The order counts: the library is checked first, then the assertion is computed, and only then is
// its file read for the qualifier. A false return means that the user has been told why.
bool preparer_requete(int64_t fenetre) {
  const ServicesServiceAMC& s = services();
  if (s.pelv_charge() == 0) {
    erreur(fenetre, "Erreur au chargement de la librairie PELV - erreur d'installation");
    return false;
  }
  if (s.assertion_cps() == 0) {
    erreur(fenetre, "Echec dans le calcul de l'assertion CPS - vérifier la présence et le type de carte CPS"_w1252.c_str());
    return false;
  }
  ecrire("Standard", "Orbile", s.carte_orbile_presente() != 0 ? "O" : "N");
  AMC_EcrireContexteRequete(false);
  char qualifiant[24] = {};
  const std::string assertion = Chemin_FichierInterfaceTexte("AssertionCPS3.xml");
  LireValeurXML("Assertion|Subject|NameID|@NameQualifier", 1, "", qualifiant, 21, assertion.c_str());
  // Any qualifier other than "CPS", a missing one included, deletes the key instead of writing
  // "N".
  ecrire("Standard", "CPS", std::strcmp(qualifiant, "CPS") == 0 ? "O" : nullptr);
  return true;
}

// Accepts "15/03/2024", the same with a two-digit year, or "20240315", and returns the date as the
// number 20240315. Another length, a non-digit or a date outside the calendar gives 0, which
// callers treat as no date.
uint32_t date_aaaammjj(const std::string& date) {
  if (date.size() != 8 && date.size() != 10) return 0;
  char d[16] = {};
  if (date.size() == 10) DateJJMMAAAAVersAAAAMMJJ(date.c_str(), d);
  else if (date[2] == '/') DateJJMMAAVersAAAAMMJJ(date.c_str(), d);
  else std::snprintf(d, sizeof d, "%s", date.c_str());
  // The buffer starts zeroed, so a conversion that wrote fewer than eight digits is caught here by
  // its terminator.
  for (int i = 0; i < 8; ++i)
    if (d[i] < '0' || d[i] > '9') return 0;
  const auto v = static_cast<uint32_t>(std::strtoul(d, nullptr, 10));
  return DateNumeriqueValide(v) != 0 ? v : 0;
}

// Counts whole days through minutes, 1440 to a day: from 20240301 to 20240308 gives 7. The result
// is signed and turns negative when `apres` is the earlier date.
int64_t jours_entre(uint32_t avant, uint32_t apres) {
  const auto a = static_cast<int64_t>(DateMinutesDepuis(avant, 0, 1997));
  const auto b = static_cast<int64_t>(DateMinutesDepuis(apres, 0, 1997));
  return (b - a) / 1440;
}

void champs_statistiques(StatistiqueAMC& stat) {
  stat.champs_convention();
  stat.champ(cle("PS", "ADELI", "", 32));
  stat.champ("");
}

// Runs another command with its own mode and the parameter "H", then puts back the mode, parameter
// and interaction of the outer command. Success is read from ErreurRetenue as soon as executer()
// returns, so the installed service must have completed the command by then.
bool commande_imbriquee(int64_t fenetre, int32_t code, uint64_t mode) {
  const uint64_t mode_avant = Mode_KOB;
  // A copy and not a pointer, because the "H" below overwrites the same buffer.
  const std::string parametre_avant = szParam_KOB;
  const uint32_t interaction_avant = Interact_en_cours;
  Mode_KOB = mode;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "H");
  // Cleared first, so an error retained before this call is not taken for one of the nested
  // command.
  ErreurRetenue.presente = 0;
  services().executer(fenetre, code);
  const bool echec = ErreurRetenue.presente != 0;
  Mode_KOB = mode_avant;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre_avant.c_str());
  Interact_en_cours = interaction_avant;
  return !echec;
}

int64_t fenetre_commande() { return g_fenetre_commande; }

// Missing template names derive from the section: "IDB" gives "IDBenv.txt" and "IDBbody.txt".
void copier_serveur(const char* section) {
  ecrire("Host", "URL", cle(section, "URL", "", 80).c_str());
  ecrire("Host", "Host", cle(section, "Host", "", 80).c_str());
  ecrire("Host", "Rootcert", cle(section, "Rootcert", "RootcertC_OSI.pem", 80).c_str());
  ecrire("Requete", "Envelope", cle(section, "Envelope", (std::string(section) + "env.txt").c_str(), 80).c_str());
  ecrire("Requete", "Body", cle(section, "Body", (std::string(section) + "body.txt").c_str(), 80).c_str());
}

// The common exchange step of both requests: it times the call, records the statistics whether it
// succeeded or not, and stores the answer in `flux`. It returns the exchange's own result, nonzero
// for a failure. The whole answer goes to the trace, but the window gets only its leading part.
int echanger(int64_t fenetre, StatistiqueAMC& stat, const char* flux, char* reponse, const char* en_cours,
             const char* terminee) {
  AfficherChampPanneau(fenetre, kPanneauStatut, en_cours);
  const int64_t debut = Chrono_Millisecondes();
  const std::string heure = Date_Compacte();
  reponse[0] = '\0';
  const int echec = services().echanger(-1, reponse, static_cast<int32_t>(kTailleReponse));
  // Guarantees a terminated string even if the service filled the buffer to its last byte.
  reponse[kTailleReponse - 1] = '\0';
  stat.champs_communs(heure.c_str(), static_cast<long>(Chrono_Millisecondes() - debut));
  champs_statistiques(stat);
  AfficherChampPanneau(fenetre, kPanneauStatut, terminee);
  // The count returned by AMC_EcrireFlux() is raised to 0 if negative, then capped by the length
  // of the answer, so the cut below stays inside the text.
  const auto preambule = static_cast<std::size_t>(std::max<int64_t>(0, AMC_EcrireFlux(flux, reponse, false)));
  tracer("\n\n" + std::string(reponse));
  fenetre_ajouter(fenetre, std::string(reponse, std::min(preambule, std::strlen(reponse))));
  return echec;
}

// Suffix and key are paired by position: Sd with Formule_, Ad with Formuled_, Hc with Formuleh_.
// With `toujours` an empty formula replaces the old one; without it the old key stays.
void ecrire_formules(const char* flux, const char* domaine, const char* suffixe_cle, bool toujours) {
  static const char* const kSuffixes[] = {"Sd", "Ad", "Hc"};
  static const char* const kCles[] = {"Formule_", "Formuled_", "Formuleh_"};
  for (int i = 0; i < 3; ++i) {
    const std::string f = formule(flux, domaine, kSuffixes[i]);
    if (toujours || !f.empty()) ecrire("AMC", (std::string(kCles[i]) + suffixe_cle).c_str(), f.c_str());
  }
}

// The action, cut to 7 characters, is followed by "$14", the parameters without their first two
// characters, and a fixed tail. An action "ABC" with parameters "01XY" gives
// "ABC$14XY$9$0$10$0$11$0$12$0$13$0$14$0"; without parameters it is just "ABC".
std::string formule(const char* flux, const char* domaine, const char* suffixe) {
  const std::string d = std::string(domaine) + suffixe;
  std::string f = cle("IDB", ("Action" + d).c_str(), "", 8, flux).substr(0, 7);
  const std::string p = cle("IDB", ("Paramètres"_w1252.c_str() + d).c_str(), "", 64, flux);
  if (!p.empty()) {
    for (const std::string& morceau :
         {std::string("$14"), p.size() > 2 ? p.substr(2) : std::string(), std::string("$9$0$10$0$11$0$12$0$13$0$14$0")})
      if (f.size() + morceau.size() <= 127) f += morceau;
  }
  return f;
}

// -- the beneficiary's block -----------------------------------------------------------------------

BlocBeneficiaire::BlocBeneficiaire()
    : rang_(static_cast<int32_t>(GetPrivateProfileInt(ben(), "Rang", 1, profil()))) {
  // The copy takes the full capacity, not just the used part, so that edits can grow in place
  // under the same limit as the real zone. If the zone is missing or its length exceeds its
  // capacity, the copy stays empty and present() is false.
  const ZoneGroupes& z = ZoneDroitsPatient;
  if (z.donnees != nullptr && z.utilise <= z.capacite) {
    zone_.assign(z.donnees, z.donnees + z.capacite);
    utilise_ = z.utilise;
  }
}

// The block runs from this beneficiary's group 104 to the next one, or to the end of the used
// part. It is computed again at each use because an edit shifts the offsets.
BlocBeneficiaire::Etendue BlocBeneficiaire::etendue() const {
  Etendue e;
  e.debut = KOB_Find_struct(kGroupeBeneficiaire, rang_, zone_.data(), utilise_);
  e.fin = e.debut >= utilise_ ? utilise_ : KOB_Find_struct(kGroupeBeneficiaire, rang_ + 1, zone_.data(), utilise_);
  return e;
}

bool BlocBeneficiaire::present() const { return !zone_.empty() && etendue().debut < utilise_; }

// The search is confined to the block, so a group of the next beneficiary is not mistaken for one
// of this one.
bool BlocBeneficiaire::a(int32_t groupe) const {
  const Etendue e = etendue();
  return e.debut < e.fin && KOB_Struct_exists(groupe, 1, zone_.data() + e.debut, e.fin - e.debut) != 0;
}

// Returns an empty string both for an empty field and for a missing one; `present` tells them
// apart.
std::string BlocBeneficiaire::champ(int32_t groupe, int32_t n, bool* present) const {
  const Etendue e = etendue();
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool p = e.debut < e.fin && KOB_Find_field(groupe, 1, n, zone_.data() + e.debut, e.fin - e.debut, &d, &l) != 0;
  if (present != nullptr) *present = p;
  return p ? std::string(reinterpret_cast<const char*>(d), l) : std::string();
}

bool BlocBeneficiaire::ajouter_si_absent(int32_t groupe, int32_t k) {
  if (a(groupe)) return true;
  const Etendue e = etendue();
  // At least k + 3 free bytes are required, so 10 for group 112 with its k of 7. The group goes at
  // the end of the block, still ahead of the next beneficiary.
  if (e.debut >= e.fin || zone_.size() - utilise_ < static_cast<uint64_t>(k) + 3) return false;
  const int64_t d = KOB_Insert_struct_at(e.fin, zone_.data(), zone_.size(), utilise_, groupe, k);
  utilise_ = static_cast<uint64_t>(static_cast<int64_t>(utilise_) + d);
  return d > 0;
}

// Changes an existing field only. Replacing 8 characters by 12 asks for 4 + 8 = 12 free bytes,
// while a value that is no longer than the old one asks for none.
bool BlocBeneficiaire::ecrire(int32_t groupe, int32_t n, std::string_view valeur) {
  bool present = false;
  const std::string avant = champ(groupe, n, &present);
  if (!present) return false;
  // The field and its group's length may each take up to four more bytes of coded length.
  const uint64_t croissance = valeur.size() > avant.size() ? valeur.size() - avant.size() + 8 : 0;
  if (croissance > zone_.size() - utilise_) return false;
  const Etendue e = etendue();
  // The range runs to the end of the zone and not of the block, because a change of length moves
  // the beneficiaries that follow.
  const int64_t d = KOB_Replace_field(groupe, 1, n, zone_.data() + e.debut, zone_.size() - e.debut,
                                      utilise_ - e.debut, valeur.data(), valeur.size());
  utilise_ = static_cast<uint64_t>(static_cast<int64_t>(utilise_) + d);
  // Success is judged by reading the field back, so a replacement that did not take place is
  // reported as a failure.
  return champ(groupe, n) == valeur;
}

// Group 109 takes precedence; group 108 counts only together with group 107. Zero tells callers
// that there is no period to write.
int32_t BlocBeneficiaire::groupe_periode() const {
  if (a(kGroupeAMC)) return kGroupeAMC;
  if (a(kGroupeMutuelle) && a(kGroupePeriodesMutuelle)) return kGroupePeriodesMutuelle;
  return 0;
}

// Writes the copy back with its new length. If the zone has gone or its capacity has changed since
// the copy was made, nothing is written.
void BlocBeneficiaire::appliquer() const {
  ZoneGroupes& z = ZoneDroitsPatient;
  if (zone_.empty() || z.donnees == nullptr || zone_.size() != z.capacite) return;
  std::memcpy(z.donnees, zone_.data(), utilise_);
  z.utilise = utilise_;
  KOB_Trace_zone(Fen_Trace(), z.donnees, z.utilise);
}

std::string champ_facture(int32_t groupe, int32_t n, bool* present) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool p = ZoneFacture.donnees != nullptr && ZoneFacture.utilise != 0 &&
                 KOB_Find_field(groupe, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0;
  if (present != nullptr) *present = p;
  return p ? std::string(reinterpret_cast<const char*>(d), l) : std::string();
}

// The same room rule and reading back as for the beneficiary's block, but straight on the shared
// invoice: there is no copy to drop afterwards.
bool ecrire_facture(int32_t groupe, int32_t n, std::string_view valeur) {
  ZoneGroupes& z = ZoneFacture;
  bool present = false;
  const std::string avant = champ_facture(groupe, n, &present);
  if (!present || z.utilise > z.capacite) return false;
  const uint64_t croissance = valeur.size() > avant.size() ? valeur.size() - avant.size() + 8 : 0;
  if (croissance > z.capacite - z.utilise) return false;
  const int64_t d = KOB_Replace_field(groupe, 1, n, z.donnees, z.capacite, z.utilise, valeur.data(), valeur.size());
  z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + d);
  return champ_facture(groupe, n) == valeur;
}

// Gives exactly 16 characters: "AB12" gets twelve blanks behind it, and a longer text loses its
// end.
std::string sur_16(std::string texte) {
  if (texte.size() > 16) texte.resize(16);
  texte.resize(16, ' ');
  return texte;
}

}  // namespace service_amc

// -- interfaces ------------------------------------------------------------------------------------

ServicesServiceAMC ServiceAMC_DefinirServices(const ServicesServiceAMC& s) { return famille().installer(s); }

int32_t IDB_Requete(int64_t fenetre) {
  try {
    return RequeteIDB(fenetre).executer();
  } catch (...) {
    // An exception may have left appliquer_clc() between its two marks, so the definition mark is
    // cleared here.
    ServiceAMC_MarquerDefinition(0);
    return 0;
  }
}

int32_t IDB_Terminer(int64_t) {
  // Only the answer text is released; the commitment mark stays readable through
  // ServiceAMC_CLCEnCours().
  etat().reponse.reset();
  return 1;
}

void IDB_EcrireEntete(int64_t fenetre) {
  SELAMC_EcrireEntete(fenetre);
  const char* medico = "Médico_administratif"_w1252.c_str();
  const std::string t = "\nRégime - caisse - centre : "_w1252.c_str() + cle(medico, "Code_régime"_w1252.c_str(), "", 32) +
                        " " + cle(medico, "Caisse_gestionnaire", "", 32) + " " +
                        cle(medico, "Centre_gestionnaire", "", 32) + "\nOrganisme AMC : " +
                        cle(ben(), "Identifiant_AMC", "", 32) + "\n";
  fenetre_ajouter(fenetre, t);
}

void IDB_EcrireFormules(const char* flux, const char* domaine) {
  // The domain is also the key suffix, so "ATM" fills Formule_ATM, Formuled_ATM and Formuleh_ATM
  // where the flux has a formula.
  service_amc::ecrire_formules(flux, domaine, domaine, false);
}

int32_t ServiceAMC_CLCEnCours() { return etat().clc; }
void ServiceAMC_MarquerCLC(int32_t v) { etat().clc = v; }

int32_t Beneficiaire_IndicateurIDB6() {
  // Looks in the rights zone itself, at the field where appliquer_engagement() puts the first
  // character of `PJ_AMC`, so it sees the value only once the block has been written back.
  const std::string f = service_amc::BlocBeneficiaire().champ(kGroupeIndicateurs, 1);
  return !f.empty() && f[0] == '6' ? 1 : 0;
}

void ServiceAMC_Installer() {
  // The invoice's act date bounds come from the tariff rules. An insurer amount without refusal
  // takes the invoice off the tariff front's routing that the determination set.
  famille().installer(ServicesServiceAMC{PELV_EstCharge, assertion_cps, ControlerPresenceCarteOrbile, echanger,
                                         ReponseAMC_Controler, executer, DeterminerAMC, KOB_Actes_OB_AMC,
                                         bornes_actes, [] { ZUV_Actives = 0; }, AnnuaireAMC_Rechercher,
                                         AnnuaireAMC_Terminer});
  // The handlers are registered after the real services are in place, so a command does not run on
  // the fallbacks.
  Commande_DefinirGestionnaire(kCommandeIDB, commande_idb);
  Commande_DefinirGestionnaire(kCommandeCLC, commande_clc);
  // The two modules reach the commitment mark through these functions, one to read it and one to
  // set it.
  ActesAMC_InstallerServiceCLC(ServiceAMC_CLCEnCours);
  SELAMC_DefinirMarquageCLC(ServiceAMC_MarquerCLC);
}
