// The complementary insurer's commitment request (CLC) and its cancellation.
#include "requete_clc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "beneficiaires.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "fragments_amc.h"
#include "profils.h"
#include "requete_idb.h"
#include "selamc.h"
#include "specialites.h"
#include "statistiques_amc.h"
#include "tables_tab.h"
#include "verification_amc.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// The exchange receives the buffer's address without its size, so this value must not be reduced
// without checking how much echanger may write.
constexpr std::size_t kTailleReponse = 16384;
constexpr int32_t kDrapeauInformation = 0;
constexpr int32_t kGroupeAMC = 109;
constexpr int32_t kGroupeFacture = 1100;
constexpr int32_t kGroupeIdentificationFacture = 1110;
constexpr int32_t kGroupeOrganismeAMC = 1321;
constexpr int32_t kSpecialiteInfirmier = 24;
constexpr int64_t kAnticipationSpecialite = 3;

const char* profil() { return Chemin_ProfilPrincipal(); }
const char* ben() { return "Bénéficiaire"_w1252.c_str(); }

// Reads from the main profile unless another file is given. taille bounds the value that is read.
std::string cle(const char* section, const char* nom, const char* defaut = "", uint32_t taille = 1024,
                const char* fichier = nullptr) {
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
// A null valeur deletes the key, which CLC_Reinitialiser relies on.
void ecrire(const char* section, const char* nom, const char* valeur, const char* fichier = nullptr) {
  WritePrivateProfileString(section, nom, valeur, fichier != nullptr ? fichier : profil());
}
void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// Outlives the RequeteCLC object, which exists for one call only. The flags therefore remain
// readable after the request, and the answer stays allocated until CLC_Terminer or the next
// request.
struct EtatCLC {
  int32_t en_cours = 0;  // the commitment request ran
  int32_t echec = 0;     // its exchange failed
  std::unique_ptr<char[]> reponse;
};
EtatCLC& etat() {
  static EtatCLC e;
  return e;
}

class RequeteCLC {
 public:
  explicit RequeteCLC(int64_t fenetre) : fenetre_(fenetre) {}
  int32_t executer();

 private:
  // Drops the commitment: the invoice is billed without it.
  int32_t finir(int32_t r) {
    // A null key name deletes the whole [AMC] section, not one value.
    WritePrivateProfileString("AMC", nullptr, nullptr, profil());
    ServiceAMC_MarquerCLC(0);
    stat_.fermer();
    return r;
  }
  // Ends the statistics line but keeps the [AMC] section and the CLC mark, unlike finir. Once
  // stat_ has been opened, every return goes through one of the two.
  int32_t fermer(int32_t r) {
    stat_.fermer();
    return r;
  }
  bool anticipation_acceptee();
  int32_t appliquer();
  std::string clc(const char* nom, uint32_t taille = 1024) const {
    return cle("CLC", nom, "", taille, flux_.c_str());
  }

  int64_t fenetre_;
  StatistiqueAMC stat_;
  std::string flux_ = Chemin_FichierInterfaceTexte("Actes_CLC.par");
};

// Decides whether a reference date in the future is close enough. An empty date, today or a past
// date passes at once. Otherwise the specialty is checked first and the profile's limit second,
// each refusal showing its own message.
bool RequeteCLC::anticipation_acceptee() {
  const std::string texte = cle(ben(), "Date_référence"_w1252.c_str(), "", 16);
  if (texte.empty()) return true;
  const uint32_t r = service_amc::date_aaaammjj(texte);
  const uint32_t t = DateTravail();
  if (r <= t) return true;
  const int64_t d = service_amc::jours_entre(t, r);
  const auto specialite = static_cast<int32_t>(GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 99, profil()));
  // A specialty outside EstSpecialiteAM is refused even one day ahead. The others are refused from
  // 3 days on, except 24: at 4 days, 24 passes this test and the rest do not.
  if (EstSpecialiteAM(specialite) == 0 || (d >= kAnticipationSpecialite && specialite != kSpecialiteInfirmier)) {
    service_amc::erreur(fenetre_, "CLC ne peut être interrogé par anticipation pour un PS de cette spécialité avec une date de référence aussi éloignée dans le temps"_w1252.c_str());
    return false;
  }
  // The limit itself is refused: with the default of 5, 4 days pass and 5 do not. Beyond 2 days
  // only specialty 24 gets this far.
  const auto maximum = static_cast<int64_t>(GetPrivateProfileInt("CLC", "Max_nb_jours_anticipation", 5, profil()));
  if (d >= maximum) {
    service_amc::erreur(fenetre_, "CLC ne peut être interrogé par anticipation avec une date de référence aussi éloignée dans le temps"_w1252.c_str());
    return false;
  }
  return true;
}

// Prepares and sends the commitment, checks the answer, and hands over to appliquer unless the
// billing deadline has passed. In that case the loop sends a second request to cancel what was
// just committed.
int32_t RequeteCLC::executer() {
  const ServicesServiceAMC& s = service_amc::services();
  EtatCLC& e = etat();
  ServiceAMC_MarquerCLC(1);
  e.en_cours = 1;
  e.echec = 0;
  // The nothrow form turns a lack of memory into a null pointer, so the user gets a message
  // instead of an exception caught further up.
  e.reponse.reset(new (std::nothrow) char[kTailleReponse]);
  if (!e.reponse) {
    service_amc::erreur(fenetre_, "Erreur interne d'allocation");
    return 0;
  }
  // Left empty so that a failed exchange can be told apart: if no text was written here, a general
  // message is shown instead.
  e.reponse[0] = '\0';
  CLC_EcrireEntete(fenetre_);
  if (cle("CLC", "URL", "", 256).empty() || cle("CLC", "Host", "", 256).empty()) {
    service_amc::erreur(fenetre_, "CLC ne peut être interrogé suite à une erreur sur l'annuaire AMC"_w1252.c_str());
    SELAMC_EffacerTop();
    return 0;
  }
  if (!anticipation_acceptee()) return 0;
  service_amc::copier_serveur("CLC");
  stat_.ouvrir("CLC;");
  if (!service_amc::preparer_requete(fenetre_)) return fermer(0);
  char reference[16];
  const uint32_t r = DateReference();
  // Splits a yyyymmdd number: 20260615 gives 15, then 6, then 2026, written as 15/06/2026.
  std::snprintf(reference, sizeof reference, "%02u/%02u/%04u", r % 100, (r / 100) % 100, r / 10000);
  ecrire("Standard", "DateRefCLC", reference);
  tracer("\nDate de référence CLC : "_w1252.c_str() + std::string(reference) + "\n");
  EcrireContexteCLC();
  EcrirePrestationCLC();
  // The commitment, then, when its billing deadline has passed, its cancellation.
  for (;;) {
    char* reponse = e.reponse.get();
    const int echec = service_amc::echanger(fenetre_, stat_, "Actes_CLC.par", reponse,
                                            "Interrogation pour le CaLCul AMC en ligne en cours...",
                                            "Interrogation pour le CaLCul AMC en ligne terminée"_w1252.c_str());
    if (echec != 0) {
      service_amc::erreur(fenetre_, reponse[0] != '\0' ? reponse
                                                       : "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str());
      e.echec = 1;
      return fermer(0);
    }
    const std::string code = cle("TLSi", "Erreur", "", 32, flux_.c_str());
    if (!code.empty()) {
      const std::string texte = cle("TLSi", "Raison", "", 1024, flux_.c_str()) + "\nErreur " + code;
      stat_.champ(texte);
      service_amc::erreur(fenetre_, texte.c_str());
      SELAMC_EffacerTop();
      return finir(0);
    }
    // A failed check drops the commitment: the answer is not the insurer's.
    if (!s.controler(fenetre_, ControleReponseAMC{"CLC", "ReponseClc", false})) return finir(0);
    const std::string commentaire = clc("Commentaire", 256);
    if (!commentaire.empty() && Ini_LireOuiNon("SELAMC", "Messages", 1, profil()) != 0)
      BoiteMessage(fenetre_, commentaire.c_str(), "Commentaire issu des Services en ligne AMC - CLC", kDrapeauInformation);
    const std::string limite = clc("Limite_facturation", 128);
    tracer("\nDate limite de facturation : " + limite + "\n");
    // Both dates become yyyymmdd numbers, so comparing them as integers follows the calendar. A
    // limit of 0 means no deadline applies, and the limit day itself is still accepted: 20260615
    // against 20260615 leaves the loop, 20260614 does not.
    const uint32_t l = service_amc::date_aaaammjj(limite);
    const uint32_t i = service_amc::date_aaaammjj(service_amc::champ_facture(kGroupeIdentificationFacture, 3).substr(0, 8));
    if (l == 0 || l >= i) break;
    // The key is written at the end of the first pass, so finding it here means the answer just
    // received is that of the cancellation. This is also what stops the loop from sending request
    // after request.
    if (!cle("Standard", "AnnulationCLC", "", 8).empty()) {
      service_amc::avertissement(fenetre_, "Annulation de l'engagement CLC effectuée - facturation AMC possible sans utiliser les Services en ligne AMC"_w1252.c_str());
      CLC_Reinitialiser();
      // CLC_Reinitialiser has just cleared this flag along with the cancellation keys. It is set
      // again because a request did run, and finir(1) then lets billing continue without the
      // commitment.
      etat().en_cours = 1;
      return finir(1);
    }
    service_amc::erreur(fenetre_, "La date limite de facturation est dépassée"_w1252.c_str());
    ecrire("Standard", "AnnulationCLC", "2");
    // Copied now from the answer file, because the next exchange is given that same file and the
    // cancellation has to name this commitment.
    ecrire("Standard", "EngagementCLC", clc("Engagement", 128).c_str());
    ecrire("Standard", "IdReponseCLC", clc("Id", 128).c_str());
  }
  return appliquer();
}

// Carries the accepted answer into the patient's rights and the invoice. The end date goes first
// because the check on the acts reads the rights zone. A result of 1 is returned only when an
// amount comes without a blocking reason.
int32_t RequeteCLC::appliquer() {
  const ServicesServiceAMC& s = service_amc::services();
  service_amc::BlocBeneficiaire bloc;
  const std::string fin = clc("Fin_engagement", 128);
  if (!fin.empty()) {
    // The end date goes in field 6 when the period is held by group 109 and in field 2 otherwise.
    // With no period group, g is 0 and nothing is written.
    const int32_t g = bloc.groupe_periode();
    char d[16];
    DateVersAAAAMMJJHHMM(fin.c_str(), d);
    if (g != 0 && !bloc.ecrire(g, g == kGroupeAMC ? 6 : 2, d)) {
      service_amc::erreur(fenetre_, "Réponse CLC non appliquée : la zone de la carte patient est pleine"_w1252.c_str());
      return finir(0);
    }
    bloc.appliquer();
  }
  // Must follow bloc.appliquer(), since it judges the acts against the rights as they now stand. A
  // 0 means the commitment ends too early for the care, so it is dropped.
  if (s.actes_ob_amc(service_amc::fenetre_commande(), ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) == 0) {
    service_amc::avertissement(fenetre_, "La date de fin d'engagement intervient avant la fin de la période de soins - facturation AMC possible sans utiliser les Services en ligne AMC"_w1252.c_str());
    return finir(0);
  }
  if (clc("Service", 8) == "FTP") {
    const std::string service_amc_num = clc("Service_AMC", 80);
    service_amc::BlocBeneficiaire b;
    std::string f2 = b.champ(kGroupeAMC, 2);
    if (!service_amc_num.empty() && !f2.empty() && f2[0] == '1') {
      const std::string conv = clc("Service_typeConv", 80), csr = clc("Service_CSR", 80);
      // Overwrites characters in place and never lengthens the field: positions 1 and 2 take the
      // convention type, 3 to 5 the CSR. For example "1ab000Z" with "XY" and "123" becomes
      // "1XY123Z". Shorter values leave the remaining characters as they were.
      for (std::size_t k = 0; k < 2 && k < conv.size() && 1 + k < f2.size(); ++k) f2[1 + k] = conv[k];
      for (std::size_t k = 0; k < 3 && k < csr.size() && 3 + k < f2.size(); ++k) f2[3 + k] = csr[k];
      if (b.ecrire(kGroupeAMC, 2, f2)) b.appliquer();
    }
    const std::string tp = service_amc::champ_facture(kGroupeFacture, 4);
    if (s.determiner_amc(service_amc::fenetre_commande(), b.rang(), tp == "2" || tp == "3" ? 'O' : 'N', 0) == 0)
      return fermer(0);
  }
  const std::string adh = clc("Adh", 32);
  if (!adh.empty()) {
    // Up to 8 characters go in field 3, longer numbers in field 12, and the other field is blanked
    // so that an earlier number cannot remain beside the new one.
    const bool long_ = adh.size() > 8;
    service_amc::ecrire_facture(kGroupeOrganismeAMC, long_ ? 12 : 3, adh);
    service_amc::ecrire_facture(kGroupeOrganismeAMC, long_ ? 3 : 12, "");
  }
  // The size of 17 counts the terminator, which leaves 16 characters; the resize keeps that limit
  // in any case.
  std::string engagement = clc("Engagement", 17);
  if (engagement.size() > 16) engagement.resize(16);
  stat_.champ(engagement);
  service_amc::ecrire_facture(kGroupeOrganismeAMC, 4, service_amc::sur_16(engagement));
  const std::string pj = clc("PJ_AMC", 2);
  bool f5 = false;
  // Only the first character is replaced, and only if the field already exists and is not empty;
  // the rest of the indicator is kept.
  std::string indicateur = service_amc::champ_facture(kGroupeOrganismeAMC, 5, &f5);
  if (!pj.empty() && f5 && !indicateur.empty()) {
    indicateur[0] = pj[0];
    service_amc::ecrire_facture(kGroupeOrganismeAMC, 5, indicateur);
  }
  ecrire("AMC", "Table", clc("VersionTable", 6).c_str());
  const std::string actes = Chemin_FluxActes();
  const std::string montant = clc("Montant_remboursable", 128);
  if (!montant.empty()) {
    ecrire("AMC", "Montant_remboursable", montant.c_str(), actes.c_str());
    // The amount is also needed in the main profile; the test avoids writing it twice when the
    // acts file is that same profile.
    if (actes != profil()) ecrire("AMC", "Montant_remboursable", montant.c_str());
    std::string motif = clc("Motif", 128);
    if (motif.empty() || motif[0] == '+') {
      s.effacer_drapeau_annuaire();
      return fermer(1);
    }
    // Keeps the part before the first '+', so "12+34" is looked up as "12"; without a '+' the
    // whole text is used. A reason starting with '+' never gets here, having been accepted above.
    motif = motif.substr(0, motif.find('+'));
    char texte[256] = {};
    if (Table_Lire(motif.c_str(), motif.size(), 1, "Motifamc", texte, sizeof texte) != 0)
      service_amc::avertissement(fenetre_, texte);
    // Any other reason cancels the commitment: the section is deleted, the mark is cleared, and
    // the number written earlier in field 4 is replaced by 16 spaces.
    WritePrivateProfileString("AMC", nullptr, nullptr, profil());
    ServiceAMC_MarquerCLC(0);
    service_amc::ecrire_facture(kGroupeOrganismeAMC, 4, std::string(16, ' '));
  }
  return fermer(0);
}

}  // namespace

// No exception leaves this function: it clears the CLC mark and answers 0, so that billing does
// not go on as if a commitment existed.
int32_t CLC_Requete(int64_t fenetre) {
  try {
    return RequeteCLC(fenetre).executer();
  } catch (...) {
    ServiceAMC_MarquerCLC(0);
    return 0;
  }
}

// Frees only the answer text. The flags stay, so CLC_EnCours and CLC_EnEchec can still be asked
// afterwards.
int32_t CLC_Terminer(int64_t) {
  etat().reponse.reset();
  return 1;
}

// Forgets the request and deletes the three cancellation keys. If AnnulationCLC were left behind,
// a later request past its deadline would be taken for a cancellation already made.
void CLC_Reinitialiser() {
  etat().en_cours = 0;
  for (const char* k : {"AnnulationCLC", "EngagementCLC", "IdReponseCLC"}) ecrire("Standard", k, nullptr);
}

int32_t CLC_EnCours() { return etat().en_cours; }
void CLC_EffacerEchec() { etat().echec = 0; }
int32_t CLC_EnEchec() { return etat().echec; }

int32_t CLC_URLDefinie() { return !cle("CLC", "URL", "", 80).empty() && !cle("CLC", "Host", "", 80).empty() ? 1 : 0; }

void CLC_EcrireEntete(int64_t fenetre) { IDB_EcrireEntete(fenetre); }
