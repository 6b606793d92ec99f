#include "application.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appel_kob.h"
#include "beneficiaires.h"
#include "flux_patient.h"
#include "controles_couverture.h"
#include "liste_beneficiaires.h"
#include "conteneurs.h"
#include "adresse_patient.h"
#include "droits_manuels.h"
#include "anonymisation.h"
#include "base_patients.h"
#include "base_praticiens.h"
#include "definition_patient_flux.h"
#include "amc_definition.h"
#include "editeurs_tables.h"
#include "boucle.h"
#include "client_securise.h"
#include "distant.h"
#include "brouilleur_cles.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cle_carte.h"
#include "code_porteur_panneau.h"
#include "commande.h"
#include "commandes_ecarte.h"
#include "commandes_lecteurs.h"
#include "commandes_mises_a_jour.h"
#include "commande_dossier.h"
#include "commandes_facture.h"
#include "compteurs.h"
#include "configuration_api.h"
#include "coquille.h"
#include "cps_pkcs11.h"
#include "cp1252.h"
#include "dessin.h"
#include "dossier_application.h"
#include "dialogues_dates.h"
#include "prescription.h"
#include "reglages_ccam.h"
#include "reglages_facturation.h"
#include "reglages_messagerie.h"
#include "reglages_serveur_distant.h"
#include "visionneuse_document.h"
#include "pages_resultats.h"
#include "dossiers.h"
#include "ecriture_profil_pair.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "espace_facture.h"
#include "espace_panneaux.h"
#include "controles_saisie.h"
#include "classes_actes_amc.h"
#include "complements_facture.h"
#include "panneaux.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "relecture_facture.h"
#include "rechargement_facture.h"
#include "vidage_blocs.h"
#include "formation_lots.h"
#include "envoi_b2.h"
#include "historique_liste.h"
#include "operations_communes.h"
#include "historiques_natifs.h"
#include "purge.h"
#include "courriers_retour.h"
#include "suppression_facture.h"
#include "transfert_messagerie.h"
#include "dialogues_lots.h"
#include "syntheses_lots.h"
#include "installation.h"
#include "flux_xml.h"
#include "journal.h"
#include "zones_facture.h"
#include "lecteurs_pcsc.h"
#include "kobosx_fonctions.h"
#include "messages_postes.h"
#include "modeles_web.h"
#include "profils.h"
#include "reglages_centre_sante.h"
#include "centre_sante_fournisseur.h"
#include "rapport_configuration.h"
#include "reglages_tiers_payant.h"
#include "relais_client.h"
#include "scanner.h"
#include "services_commande.h"
#include "serveur_http.h"
#include "serveur_tcp.h"
#include "tables_natives.h"
#include "service_lecteur.h"
#include "services_assertions.h"
#include "echange_soap.h"
#include "services_cps.h"
#include "services_installables.h"
#include "services_pont.h"
#include "configuration_vod.h"
#include "commande_date_lecteur.h"
#include "configuration_demarrage.h"
#include "cache_historique.h"
#include "commandes_lots.h"
#include "retours.h"
#include "arl_scor.h"
#include "association_pj.h"
#include "export_cdrom.h"
#include "formation_lots_pj.h"
#include "noemie.h"
#include "historique_pj.h"
#include "scanner_amc.h"
#include "suivi_lots_pj.h"
#include "commandes_pj.h"
#include "logiciel_tla.h"
#include "ressources.h"
#include "ressources_en_ligne.h"
#include "eob_contextes.h"
#include "question_accident.h"
#include "definition_facture.h"
#include "saisie_actes.h"
#include "regles_par_acte.h"
#include "assistance_amo.h"
#include "factures_types.h"
#include "cloture_facture.h"
#include "fichier_donnees.h"
#include "fichiers_facture.h"
#include "securisation_differee.h"
#include "consultations_ccam.h"
#include "participation_forfaitaire.h"
#include "codes_lpp.h"
#include "detail_ccam.h"
#include "tables_dentaires.h"
#include "regles_ccam_requetes.h"
#include "prix_unitaire.h"
#include "regles_generales.h"
#include "regles_finales.h"
#include "actes_secondaires.h"
#include "assistance_zuv.h"
#include "montants_amc.h"
#include "exoneration.h"
#include "fonctions_commande.h"
#include "dates_reference.h"
#include "requete_adri.h"
#include "droits_cmu_apias.h"
#include "selamc.h"
#include "teleservices_am.h"
#include "requete_insi.h"
#include "requete_idb.h"
#include "requete_dmp.h"
#include "signature_dmp.h"
#include "resultat_fenetre.h"
#include "simulation.h"
#include "specialites.h"
#include "praticiens.h"
#include "praticiens_remplacants.h"
#include "tla.h"
#include "commandes_cartes.h"
#include "traces.h"
#include "zone_groupes.h"
#include "impressions_facture.h"
#include "quittance.h"
#include "rectification_dre.h"
#include "reglement_facture.h"
#include "duplicatas.h"

namespace {

using namespace thelvane::cp1252;

constexpr int32_t kAlerteErreur = 0x08;

std::string lire(const char* section, const char* cle, const char* defaut) {
  char tampon[1024];
  GetPrivateProfileString(section, cle, defaut, tampon, sizeof tampon, Chemin_ProfilPrincipal());
  return tampon;
}

bool oui(const char* section, const char* cle, bool defaut_oui) {
  return Ini_LireOuiNon(section, cle, defaut_oui ? 1 : 0, Chemin_ProfilPrincipal()) != 0;
}

// A per-practitioner working directory (FSE, Lots, Fichiers, ARL) as the installation check
// tests it: the key's value (default <application folder> + the default name), one final "/"
// removed, the lone "#" standing for <default>/#, and the final "#" of the per-practitioner
// sub-folder left out with the "/" before it.
std::string repertoire_a_tester(const char* cle, const char* defaut) {
  const std::string application = Chemin_DossierApplication();
  std::string valeur = lire(Ini_SectionRepertoires(), cle, "");
  if (valeur.empty()) valeur = application + defaut;
  if (valeur.size() > 1 && valeur.back() == '/') valeur.pop_back();
  if (valeur == "#") valeur = application + defaut + "/#";
  if (!valeur.empty() && valeur.back() == '#') valeur.pop_back();
  if (valeur.size() > 1 && valeur.back() == '/') valeur.pop_back();
  return valeur;
}

void erreur_configuration(int64_t fenetre, const char* message, const char* titre) {
  Fen_AjouterChaine(fenetre, message);
  Fen_AjouterChaine(fenetre, "\n");
  Alerte_Afficher(fenetre, message, titre, kAlerteErreur);
}

void imprimer_fenetre_principale() {
  const int64_t f = Fen_Principale();
  if (Fen_LongueurTexte(f) > 1 && Fen_Verrouiller(f) == FEN_OK) {
    // The window's text in one output call: written at once, not a system call a line.
    const int32_t n = Fen_NombreLignes(f);
    std::string texte;
    for (int32_t i = 0; i < n; ++i) {
      if (const char* ligne = Fen_Ligne(i)) texte.append(ligne).push_back('\n');
    }
    Fen_Deverrouiller();
    std::fwrite(texte.data(), 1, texte.size(), stdout);
  }
  std::fflush(stdout);
  Fen_Vider(f);
}

// The folders where the application rewrites files: the application folder, the main profile's
// folder, the interface directory and every working directory named in "Répertoires" (with its
// backup folder "<directory>bak").
constexpr int kAgeTemporaireAbandonne = 5;  // seconds

std::vector<std::string> dossiers_de_travail() {
  std::vector<std::string> dossiers{Chemin_DossierApplication(), Chemin_DossierProfil("")};
  char dossier[1024];
  Chemin_RepertoireInterface(dossier, sizeof dossier);
  dossiers.emplace_back(dossier);
  // The working folders the program writes into, at their default place when the profile does
  // not name them (the B2 files' folder is key `Fichiers`).
  for (const char* cle : {"FSE", "Lots", "ARL", "Fichiers", "Rapports", "Types", "OB", "PS",
                          "Emission", "Pages"}) {
    Chemin_RepertoireTravail(cle, dossier, sizeof dossier);
    if (dossier[0] == '\0' || std::string_view(dossier).find("???") != std::string_view::npos)
      continue;
    dossiers.emplace_back(dossier);
    dossiers.push_back(std::string(dossier) + "bak");
  }
  const std::optional<std::string> texte = Fichier_LireTout(Chemin_ProfilPrincipal());
  const std::string entete = std::string("[") + Ini_SectionRepertoires() + "]";
  bool dans_section = false;
  std::string_view reste = texte ? std::string_view(*texte) : std::string_view{};
  while (!reste.empty()) {
    const std::size_t fin = reste.find_first_of("\r\n");
    const std::string_view ligne = reste.substr(0, fin);
    reste.remove_prefix(fin == std::string_view::npos ? reste.size() : fin + 1);
    if (ligne.starts_with("[")) {
      dans_section = ligne == entete;
      continue;
    }
    const std::size_t egal = ligne.find('=');
    if (!dans_section || egal == std::string_view::npos || egal == 0) continue;
    const std::string cle(ligne.substr(0, egal));
    Chemin_RepertoireTravail(cle.c_str(), dossier, sizeof dossier);
    if (dossier[0] == '\0' || std::string_view(dossier).find("???") != std::string_view::npos)
      continue;
    dossiers.emplace_back(dossier);
    dossiers.push_back(std::string(dossier) + "bak");
  }
  return dossiers;
}

// Temporary files that a killed process left behind (only the program's own form: a user's
// file is never one). Working directories may be shared by several workstations: a temporary
// file written within the last seconds may be another one's write in progress and is left
// alone for now. Those seen so at the start are looked at again once that age has passed, and
// removed when nobody wrote to them meanwhile: the ones a kill left just before this start go
// too. Files this process makes after the start are never among them.
void supprimer_temporaires_abandonnes() {
  int supprimes = 0;
  std::vector<thelvane::runtime::TemporaireRecent> recents;
  for (std::string dossier : dossiers_de_travail()) {
    while (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
    supprimes += thelvane::runtime::supprimer_temporaires(dossier.c_str(),
                                                          kAgeTemporaireAbandonne, &recents);
  }
  // A part of a mail that the reception was sorting when it was killed: created empty in the
  // reception directory and never filled. Only that exact name, and empty: anything else stays.
  supprimes += thelvane::runtime::supprimer_abandonnes(Messagerie_RepertoireReception().c_str(),
                                                       Messagerie_NomPartieEnTri, true,
                                                       kAgeTemporaireAbandonne, &recents);
  if (supprimes > 0) Trace_Analyse("Fichiers temporaires abandonnes supprimes : %d\n", supprimes);
  if (recents.empty()) return;
  std::thread([recents = std::move(recents)] {
    std::this_thread::sleep_for(std::chrono::seconds(kAgeTemporaireAbandonne + 1));
    thelvane::runtime::supprimer_temporaires_inchanges(recents);
  }).detach();
}

void creer_marqueurs_dialogue() {
  for (const char* nom : {"thelvaneshow", "thelvanehide"}) {
    char chemin[1024];
    if (Chemin_Interface(nom, chemin, sizeof chemin) != 0) continue;
    if (FILE* f = std::fopen(chemin, "ab")) std::fclose(f);
  }
}

// The shell port's message box for the bridge, and the dispatcher's command state as the bridge
// reads it: before the configuration load, whose loaders report through them.
void installer_services_pont() {
  ServicesPont pont{};
  pont.boite_message = BoiteMessage;
  pont.convertir_par_en_xml = [](const char* chemin) { ConvertirParEnXML(chemin); };
  pont.charger_cryptolib = []() -> uint32_t { return Cps_ChargerCryptolib(); };
  Pont_DefinirServices(pont);
  // The holder code is typed in the shell's native panel.
  CodePorteur_DefinirSaisie(CodePorteur_SaisirPanneau);
  Commande_InstallerServicesPont();
  // Warnings of the frameworks are captured into Erreurs.par, and the runtime's file errors
  // are reported as the bridge reports an error message.
  ErreursKOB_Installer();
  Erreur_DefinirRapporteur([](int64_t fenetre, const char* message, const char* titre,
                              int32_t type) { KOB_Err_Message(fenetre, message, titre, type); });
}

// The teletransmission journal into the services that carry journal lines: the command
// frame's "#", "*" and "-" lines, the local servers' copies of requests and answers, the error
// boxes and the Erreurs.par copies. Before the configuration load, whose errors it records.
void installer_journal() {
  ServicesPont pont = Pont_DefinirServices(ServicesPont{});
  pont.journal_ecrire_date = [](const char* marqueur, const char* texte) {
    Journal_EcrireDate(0, marqueur, texte, "");
  };
  pont.journal_ecrire_fichier = [](const char* chemin) { Journal_EcrireFichier(0, chemin); };
  Pont_DefinirServices(pont);
  ServicesCommande commande = Commande_DefinirServices(ServicesCommande{});
  commande.journal_ecrire_date = Journal_EcrireDate;
  commande.journal_ecrire_texte = Journal_EcrireTexte;
  Commande_DefinirServices(commande);
}

// The reader workstation's serving side reads this workstation's reader resources and searches
// the PC/SC readers through the application's own card side.
void installer_services_lecteur_servi() {
  ServicesLecteurServi s;
  s.lire_ressource_ps = [](char* nom, uint32_t taille) {
    LireRessourcePS(nom, taille, Chemin_ProfilPrincipal());
  };
  s.lire_ressource_lecteur = [](char* nom, uint32_t taille) {
    LireRessourceLecteur(nom, taille, Chemin_ProfilPrincipal());
  };
  s.detecter_lecteur_orbile = [] { Pcsc_DetecterLecteurOrbile(0); };
  // What a relay's peer writes into a profile file follows the local servers' rule.
  s.ecriture_admise = [](const std::string& section, const std::string& cle,
                         const std::string& valeur, const std::string& chemin) {
    return thelvane::serveur::ecriture_profil_admise(section, cle, valeur, chemin);
  };
  // ... and no secret is read out to it, as none is to the servers' peers.
  s.cle_secrete = [](const std::string& cle) { return thelvane::serveur::cle_secrete(cle); };
  Servir_DefinirServices(s);
}

// The TLS client's card-authenticated opening and the relayed CPS card requests reach the card
// through the application's card side.
void installer_services_cps() {
  ServicesCps s;
  s.crypto_ouvrir = SessionCrypto_Ouvrir;
  s.crypto_fermer = SessionCrypto_Fermer;
  s.crypto_lire_infos_ps = SessionCrypto_LireInfosPS;
  s.crypto_lire_certificat = SessionCrypto_LireCertificat;
  s.session_courante = Cps_SessionCourante;
  s.etat_session = Cps_EtatSession;
  s.lire_certificat = Cps_LireCertificat;
  s.signer_signature = Cps_SignerSignature;
  s.signer_authentification = Cps_SignerAuthentification;
  ServicesCps_Definir(s);
}

// The dispatcher as the handler of posted messages and as the loop's command runner, last:
// messages posted before reach the empty handler and are lost.
void installer_dispatcher() {
  Messages_DefinirGestionnaire(KOB_Command);
  Boucle_DefinirExecutant(KOB_Command);
  // IDM_EFFACE ends the invoice in progress through the card side's invoice zones.
  ServicesCommande commande = Commande_DefinirServices(ServicesCommande{});
  commande.terminer_facture = [] { TerminerFacture(); };
  // The trace window's lines of each command go to the standard output.
  commande.ecrire_sortie = Commande_EcrireSortieStandard;
  Commande_DefinirServices(commande);
}

// The card-reading commands ask the relay client whether it serves and start it; the electronic
// patient card's QR code comes from the scanner station.
void installer_relais_et_scanner() {
  ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  cartes.Relais_Actif = Relais_Actif;
  cartes.Relais_LecteurDistant = Relais_LecteurDistant;
  CommandesCartes_DefinirServices(cartes);
  ServicesCommandesECarte ecarte = CommandesECarte_DefinirServices(ServicesCommandesECarte{});
  ecarte.Scanner_LireQrCode = Scanner_LireQrCode;
  CommandesECarte_DefinirServices(ecarte);
}

// The settings dialogs of the invoicing chain, the teletransmission mailbox and the CCAM
// overrides (27, 33, 37, 137, 138, 217), and the remote server's address dialog and root
// certificate of the secure client. A host program's 33 with a parameter sets the mode without
// a dialog.
void installer_reglages() {
  Commande_DefinirGestionnaire(27, [](int64_t f, CodeCommande) { DlgBALTeletransmission(f); });
  Commande_DefinirGestionnaire(33, [](int64_t fenetre, CodeCommande) {
    if ((Mode_KOB & kModeCommandeHote) == 0 || szParam_KOB[0] == '\0') {
      DlgModesFSE(fenetre);
      return;
    }
    char lettre[2];
    if (DefinirModeFSE(szParam_KOB, lettre) == 0)
      KOB_Err_Message(fenetre, "Valeur d'option incorrecte",
                      "Sélection du mode dégradé"_w1252.c_str(), 8);
  });
  Commande_DefinirGestionnaire(37, [](int64_t f, CodeCommande) { DlgMessageFichiers(f); });
  Commande_DefinirGestionnaire(217, [](int64_t f, CodeCommande) { DlgDureeEpuration(f); });
  // The overrides kept in the profile: the menu's CCAM data "hors référentiel" (135 and 136
  // modify the reference data itself, through the act-coding rules).
  Commande_DefinirGestionnaire(137, [](int64_t, CodeCommande) { DlgModificationActeCCAM(); });
  Commande_DefinirGestionnaire(138, [](int64_t, CodeCommande) { DlgAnnulationActeCCAM(); });
  ServicesClientSecurise client = ClientSecurise_DefinirServices(ServicesClientSecurise{});
  client.DialogueAdresseServeur = DlgAdresseServeurDistant;
  client.InstallerCertificatRacine = InstallerCertificatRacine;
  ClientSecurise_DefinirServices(client);
}

// The beneficiary records behind the card-reading and invoice commands: the reading and
// reference dates, the rank and its choice, the patient key and the online rights states; and
// the laboratory class of the "MSORB" settlement test.
void installer_personnes() {
  ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  cartes.DefinirDateLecture = DefinirDateLecture;
  cartes.SelectionnerBeneficiaire = SelectionnerBeneficiaire;
  cartes.DefinirRangBeneficiaire = DefinirRangBeneficiaire;
  cartes.TexteBeneficiaire = [](const uint8_t* zone, uint64_t utilise, int32_t rang,
                                char* sortie, std::size_t taille) {
    TexteBeneficiaire(zone, utilise, rang, sortie, taille);
  };
  cartes.ADRi_EnCours = ADRi_EnCours;
  cartes.EcrirePatientPar = EcrirePatientPar;
  CommandesCartes_DefinirServices(cartes);
  // The practitioner: situation choice and publication, flux definition, commands 35 and 113.
  Praticiens_Installer();
  // The birth-date correction of every patient card read (centuries of the dates on the card).
  ListeBeneficiaires_InstallerCorrection();
  // The coverage checks of the invoice commands.
  ControlesCouverture_Installer();
  // Command 52 and the birth dates corrected after each reading.
  ListeBeneficiaires_Installer();
  // Command 51: the patient address dialog.
  AdressePatient_Installer();
  // Command 932: the prescription of the current practitioner.
  Prescription_Installer();
  // Command 948: the AMO service code edited by hand.
  DroitsManuels_Installer();
  // Command 952: the anonymisation of the current patient.
  Anonymisation_Installer();
  // The patient and practitioner bases: commands 9180 and 9177, the practitioner saved after
  // the choice of his situation.
  BasePatients_Installer();
  BasePraticiens_Installer();
  // Command 46: the patient defined from the OB flux or its dialog.
  DefinitionPatientFlux_Installer();
  // Command 49: the complementary insurer of the patient, from its dialog, a flux or the
  // attestation code.
  DefinitionAMC_Installer();
  // Commands 111, 114 to 117 and 139: the parameter table editors; 118: the conventions import.
  EditeursTables_Installer();
  // The CCAM act-coding rule requests: the stand-alone C-Base of the invoice definition, the
  // CCAM control's base, and the CCAMbis complement's lookups.
  ReglesCCAM_Installer();
  // The list choosers show alone while a host program's hidden-mode command runs.
  TablesNatives_DefinirCommandeMasquee([]() -> int32_t { return ExecutionMasquee; });

  ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  facture.DefinirDateLecture = DefinirDateLecture;
  facture.DateReference = DateReference_Texte;
  facture.EffacerDateLecture = EffacerDateLecture;
  facture.ADR_Present = ADR_Present;
  CommandesFacture_DefinirServices(facture);

  ServicesSimulation simulation = Simulation_DefinirServices(ServicesSimulation{});
  simulation.est_specialite_lb = EstSpecialiteLB;
  Simulation_DefinirServices(simulation);
}

// The final rules ask the online rights request's outcome and the complementary insurer's act
// classes; act entry moves the dental start of care back through the invoice complements.
void installer_complements_regles() {
  ServicesReglesFinales finales = ReglesFinales_DefinirServices(ServicesReglesFinales{});
  finales.ADRi_EnErreur = ADRi_EnErreur;
  finales.Facture_ContientActpreco = Facture_ContientActpreco;
  finales.Facture_ContientActprete = Facture_ContientActprete;
  finales.Facture_ContientActpresc = Facture_ContientActpresc;
  ReglesFinales_DefinirServices(finales);
  ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  saisie.Acte_AjusterDebutSoinsDentaires = Facture_AjusterDebutSoins;
  SaisieActes_DefinirServices(saisie);
  // The rules' filter of the invoice's card re-read by operating mode and online-rights result.
  ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  facture.Relecture_FiltrerSelonMode = Relecture_FiltrerSelonMode;
  CommandesFacture_DefinirServices(facture);
}

// The invoice workspaces: the main one follows the panels (the invoice being built as shown),
// the templates read its invoice, the terminal's unloaded FSE are written through the secondary
// one, and each invoice written keeps its image.
void installer_espaces_facture() {
  Panneaux_DefinirSuivi(EspaceFacture_SuivrePanneau);
  ServicesFichiersFacture fichiers = FichiersFacture_DefinirServices(ServicesFichiersFacture{});
  fichiers.FichierInf_Ecrire = FichierInf_Ecrire;
  FichiersFacture_DefinirServices(fichiers);
  ServicesFacturesTypes types = FacturesTypes_DefinirServices(ServicesFacturesTypes{});
  types.EspaceFacture_Valide = EspaceFacture_Valide;
  types.EspaceFacture_Numero = EspaceFacture_Numero;
  // The patient's re-read file is named after the selected beneficiary's file identifier.
  types.Patient_Cle = [](char* cle, std::size_t taille) {
    IdentifiantFichierPatient(ZoneCartePatient.donnees, ZoneCartePatient.utilise, cle, taille);
  };
  FacturesTypes_DefinirServices(types);
  ServicesTLA tla = TLA_DefinirServices(ServicesTLA{});
  tla.preparer_espace_secondaire = EspaceFacture_PreparerSecondaire;
  tla.ecrire_espace_secondaire = EspaceFacture_EcrireSecondaire;
  TLA_DefinirServices(tla);
}

// The batch module's counters and current invoice: the last invoice number of the invoice
// management command (122 'C'), and the counters and current invoice that the cloud
// synchronisation reads and keeps in step.
void installer_compteurs() {
  ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  facture.Compteur_FSE_Lire = Compteur_FSE_Lire;
  CommandesFacture_DefinirServices(facture);
  ServicesClientSecurise client = ClientSecurise_DefinirServices(ServicesClientSecurise{});
  client.Compteur_FSE_Lire = Compteur_FSE_Lire;
  client.Compteur_FSE_LireRps = Compteur_FSE_LireRps;
  client.Compteur_FSE_EcrireRps = Compteur_FSE_EcrireRps;
  client.Compteur_LotsFSE_Lire = Compteur_LotsFSE_Lire;
  client.IdFactureCourante_Lire = IdFactureCourante_Lire;
  ClientSecurise_DefinirServices(client);
}

// "Voir Factures épurées..." (101): the purged invoices' history searched by period. The period
// asked ("Recherche dans l'historique"), the history cache of the invoices' back-up folder is
// filtered by it in a scratch window, and the lines found are shown as a result.
void factures_epurees(int64_t fenetre, CodeCommande) {
  int32_t limitee = 0;
  int32_t jours = 0;
  if (DlgPeriodeRecherche(fenetre, &limitee, &jours) == 0) return;
  char dossier[1024];
  Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
  const std::string sauvegarde = std::string(dossier) + "bak";
  constexpr int64_t kFenetreRecherche = -1;
  // The back-up folder's cache is made by the purges that move invoices into it; a folder
  // filled otherwise (the acknowledged invoices' purge, another station, a restore) has none
  // yet: it is listed from its files and archives first, and kept, so that the search sees
  // every purged invoice.
  if (Cache_Actif() != 0 && RepertoireExiste(sauvegarde.c_str()) != 0 &&
      Cache_Existe(sauvegarde.c_str()) == 0 && Fen_Ouvrir(kFenetreRecherche) == 0) {
    Historique_ListerAvecArchives(kFenetreRecherche, sauvegarde.c_str());
    Fen_Fermer(kFenetreRecherche);
  }
  if (Fen_Ouvrir(kFenetreRecherche) != 0) return;
  const int32_t n = Historique_FiltrerCacheParDate(kFenetreRecherche, sauvegarde.c_str(), nullptr,
                                                   limitee != 0 ? 1 : 0, jours);
  std::string lignes;
  int32_t gardees = 0;
  std::vector<char> ligne(4096);
  for (int32_t i = 0; i < n; ++i) {
    if (Fen_LireLigne(kFenetreRecherche, i, ligne.data(), static_cast<int64_t>(ligne.size())) != 0)
      continue;
    lignes.append(ligne.data()).push_back('\0');
    ++gardees;
  }
  Fen_Fermer(kFenetreRecherche);
  char* liste = static_cast<char*>(std::malloc(lignes.size() + 1));
  if (liste == nullptr) return;
  std::memcpy(liste, lignes.data(), lignes.size());
  liste[lignes.size()] = '\0';
  Resultat_Definir(gardees, liste, "Recherche dans l'historique", 0);
  Resultat_Afficher();
}

// The date dialogs of the menu (IDM_DATE_JOUR, IDM_DATE_PRESC) and the command parameter that
// the invoice dates read.
void installer_dialogues() {
  Commande_DefinirGestionnaire(101, factures_epurees);
  Commande_DefinirGestionnaire(31, [](int64_t fenetre, CodeCommande) { DlgDateDuJour(fenetre); });
  Commande_DefinirGestionnaire(
      32, [](int64_t fenetre, CodeCommande) { DlgDatePrescription(fenetre); });
  // IDM_HISTO_TEL: the teletransmission journal in the document viewer.
  Commande_DefinirGestionnaire(110, [](int64_t, CodeCommande) { Journal_Afficher(); });
  // The practitioner's settings: tiers-payant 34, tariff contract 734, ACS 834, salaried
  // practitioner 126, replacing practitioner 36 (and the holder chosen at a card read).
  ReglagesTiersPayant_Installer();
  ReglagesCentreSante_Installer();
  PraticiensRemplacants_Installer();
  // The health centre's description 125, a supplier's convention data 9126 and their
  // completion of a supplier's situation; the card-system configuration report of command 40.
  CentreSanteFournisseur_Installer();
  RapportConfiguration_Installer();
  // The web histories of commands 100, 104 and 109: result pages over the history tables that
  // their loaders fill.
  ServicesCommandesLots lots = CommandesLots_DefinirServices(ServicesCommandesLots{});
  lots.DlgWeb_HistoriqueFactures = boxfexp_proc_hist_fse_html;
  lots.DlgWeb_HistoriqueLots = boxfexp_proc_hist_lot_html;
  lots.DlgWeb_HistoriquePaiements = boxfexp_proc_hist_rsp_html;
  // A host reads the results of its commands in Output.par, from the result window's writer.
  lots.Resultat_EcrireOutput = [] { Resultat_EcrireOutput(); };
  CommandesLots_DefinirServices(lots);
  // The card's beneficiaries, the page to pick one from, written whole as Dialog.html. A page
  // that could not be written is still shown, with what the file holds.
  ServicesPagesResultats pages = PagesResultats_Installer(ServicesPagesResultats{});
  pages.ListeBeneficiairesHtml = [](int64_t) -> int32_t {
    Tampon* page = ListeBeneficiairesHtml();
    if (page == nullptr) return 1;
    PageResultat_Ecrire(TexteTampon(page), LongueurTampon(page));
    LibererTampon(page);
    return 0;
  };
  PagesResultats_Installer(pages);
  DialoguesDates_InstallerParametreCommande([]() -> const char* { return szParam_KOB; });
}

// The traces of one open framework: its module (default 6), level (0: none) and file from the
// main profile; the framework's own <prefix>_InitTrace when the level is above 0.
void demarrer_traces(void* handle, const char* prefixe, std::size_t taille_fichier) {
  if (handle == nullptr) return;
  const std::string p = prefixe;
  const char* profil = Chemin_ProfilPrincipal();
  const uint32_t module =
      GetPrivateProfileInt(Ini_SectionParametres(), ("Trace" + p + "Module").c_str(), 6, profil);
  const uint32_t niveau =
      GetPrivateProfileInt(Ini_SectionParametres(), ("Trace" + p + "Niveau").c_str(), 0, profil);
  char fichier[1024];
  GetPrivateProfileString(Ini_SectionParametres(), ("Trace" + p + "Fichier").c_str(), "", fichier,
                          static_cast<uint32_t>(taille_fichier + 1), profil);
  if (niveau == 0) return;
  if (p == "KOB")
    Trace_Analyse("Traces KOB module %d, niveau %d, dans %s\n", static_cast<int>(module),
                  static_cast<int>(niveau), fichier);
  const std::string nom = p + "_InitTrace";
  // The act-coding framework's and the tariff front's entries take the trace folder alone.
  if (p == "VOD" || p == "ZUV") {
    if (auto trace = reinterpret_cast<uint16_t (*)(const char*)>(dlsym(handle, nom.c_str()))) trace(fichier);
    return;
  }
  if (auto trace = reinterpret_cast<KOB_InitTrace_t>(dlsym(handle, nom.c_str())))
    trace(fichier, "w", static_cast<uint16_t>(module), static_cast<uint8_t>(niveau));
}

// VOD_lib and ZUV_lib: default "O" ("N" when the card-system defaults option is built in).
bool bibliotheque_voulue(const char* cle) {
  return oui(Ini_SectionParametres(), cle,
             Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE) == 0);
}

// The built-in option that has the simulation directory created at start-up.
constexpr int32_t kOptionCreerSimulation = 54;

void journaliser_api() {
  const int64_t trace = Fen_Trace();
  Fen_AjouterChaine(trace, "R\xe9pertoire API KW : ");
  Fen_AjouterChaine(trace, Configuration_Api());
  Fen_AjouterChaine(trace, "\nR\xe9pertoire Conf. API KW : ");
  Fen_AjouterChaine(trace, Configuration_ApiConf());
  Fen_AjouterChaine(trace, "\n");
}

// With the card-system defaults option: when no CPS card is in the PS reader resource, the
// readers are searched for the CPS card and the patient card.
void rechercher_lecteurs(int64_t fenetre) {
  char ps[64] = {};
  LireRessourcePS(ps, sizeof ps, Chemin_ProfilPrincipal());
  char serie[32] = {};
  if (Cps_LireEtatCarte(ps, serie) > 0) return;
  Cps_ChoisirRessource(fenetre);
  Pcsc_DetecterLecteurOrbile(fenetre);
}

void liberer_zone(ZoneGroupes& zone) {
  if (zone.capacite == 0) return;
  Appel_KOB_LibererZoneMem(zone.donnees);
  zone.donnees = nullptr;
  zone.capacite = 0;
  zone.utilise = 0;
}

}  // namespace

const char* Configuration_VerifierInstallation() {
  struct Repertoire {
    const char* cle;
    const char* defaut;
    const char* message;
  };
  const char* interface_absente = "Programme mal installé (Interf absent)"_w1252.c_str();
  const char* tables_absentes = "Programme mal installé (tables absentes)"_w1252.c_str();
  const char* fse = "Programme non installé (répertoire FSE absent)"_w1252.c_str();
  const char* lots = "Programme non installé (répertoire Lots absent)"_w1252.c_str();
  const char* b2 = "Programme non installé (répertoire B2 absent)"_w1252.c_str();
  const char* arl = "Programme non installé (répertoire ARL absent)"_w1252.c_str();

  std::string interface = lire(Ini_SectionRepertoires(), "Interface", Chemin_DossierApplication());
  if (interface.empty() || interface.back() != '/') interface += '/';
  if (RepertoireExiste(interface.c_str()) == 0) return interface_absente;
  if (RepertoireExiste(RepertoireCharge_Lire("Tables")) == 0) return tables_absentes;
  for (const Repertoire& r : {Repertoire{"FSE", "FSE", fse},
                              Repertoire{"Lots", "Lots", lots},
                              Repertoire{"Fichiers", "B2", b2},
                              Repertoire{"ARL", "ARL", arl}}) {
    if (RepertoireExiste(repertoire_a_tester(r.cle, r.defaut).c_str()) == 0) return r.message;
  }
  return "";
}

int32_t Application_ChargerConfiguration(int64_t fenetre) {
  const char* profil = Chemin_ProfilPrincipal();
  Fen_AjouterChaine(fenetre, "Fichier de configuration : ");
  Fen_AjouterChaine(fenetre, profil);
  Fen_AjouterChaine(fenetre, "\n");
  Configuration_LireReglages();
  Simulation_LireCas();
  Configuration_ResoudreRepertoires(fenetre);
  Configuration_ChoisirApi();
  journaliser_api();
  Configuration_ActiverCache();
  const bool defauts_carte = Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE) != 0;
  if (Ressource_Existe(kOptionCreerSimulation) != 0 &&
      RepertoireExiste(RepertoireCharge_Lire("Simulateur")) == 0)
    CreerRepertoireChemin(RepertoireCharge_Lire("Simulateur"));
  if (!defauts_carte) {
    if (const char* message = Configuration_VerifierInstallation(); message[0] != '\0') {
      erreur_configuration(fenetre, message, "Erreur d'installation");
      return 0;
    }
  }
  Charger_PELV();
  const char* titre = "Fournitures non intègres"_w1252.c_str();
  if (!oui(Ini_SectionParametres(), "KOB_lib", true)) {
    KOB_DefinirPret(1);
  } else if (Charger_KOB() == 0) {
    erreur_configuration(fenetre,
                         "Erreur au chargement de la librairie KOB - erreur d'installation",
                         titre);
    return 0;
  }
  if (!defauts_carte && bibliotheque_voulue("VOD_lib")) {
    if (Charger_VOD() == 0) {
      erreur_configuration(fenetre,
                           "Erreur au chargement de la librairie VOD - erreur d'installation",
                           titre);
      return 0;
    }
    Configuration_LireReglagesCCAM();
  }
  if (!defauts_carte && bibliotheque_voulue("ZUV_lib")) {
    if (Charger_ZUV() == 0) {
      erreur_configuration(fenetre,
                           "Erreur au chargement de la librairie ZUV - erreur d'installation",
                           titre);
      return 0;
    }
    Configuration_LireReglageZUV();
  }
  demarrer_traces(Handle_KOB(), "KOB", 1023);
  demarrer_traces(Handle_VOD(), "VOD", 143);
  demarrer_traces(Handle_ZUV(), "ZUV", 143);
  if (defauts_carte && oui(Ini_SectionParametres(), "Mode_auto_Recherche", true))
    rechercher_lecteurs(fenetre);
  // A record of a card-system call left by an earlier run is deleted here, without a report.
  AppelKOB_Fin();
  return 1;
}

int32_t Application_Demarrer() {
  // A write past the process's file-size limit fails (EFBIG) and is reported like any failed
  // write, its temporary file removed, instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  // The analysis trace is written only when the main profile asks for it: its lines wait in
  // memory until the profile has been read.
  Trace_AnalyseRetenir();
  char bundle[1024];
  Chemin_Bundle(bundle, sizeof bundle);
  Trace_Analyse("Bundle = %s\n", bundle);
  WritePrivateProfileString(Ini_SectionParametres(), "Pid", std::to_string(getpid()).c_str(),
                            Chemin_ProfilPrincipal());
  // The scrambler's key material, from its settings, before anything scrambled is read.
  Brouilleur_LireClesProfilPrincipal();
  creer_marqueurs_dialogue();
  Fen_Ouvrir(Fen_Principale());
  const std::string analyse = lire("Terminal", "Analyse", "N");
  const int analyse_voulue = analyse[0] == 'O' || analyse[0] == 'o' ? 1 : 0;
  Fen_ActiverTexte(Fen_Principale(), analyse_voulue);
  Trace_AnalyseActiver(analyse_voulue);
  installer_services_pont();
  installer_journal();
  Application_ChargerConfiguration(Fen_Principale());
  supprimer_temporaires_abandonnes();
  imprimer_fenetre_principale();
  installer_dispatcher();
  installer_dialogues();
  TLA_Installer();
  installer_espaces_facture();  // invoice workspaces of the templates and the terminal's FSE
  CommandesECarte_Installer();
  CommandesCartes_Installer();  // card-reading commands 42 to 46, 50, 87, 88, 942, 9141
  CommandesFacture_Installer();  // invoice commands 61 to 66, 122, 172 to 174, 182, 183
  CommandeDossier_Installer();  // 123, the invoice of a host's patient folder (ListDoss.ind)
  LogicielTLA_Installer();
  Simulation_Installer();
  ConfigurationDemarrage_Installer();
  Distant_Installer();  // remote API and reader peer routes of the card-system calls
  ClientSecurise_Installer();  // secure-client transport of the web, cloud and relay requests
  RessourcesEnLigne_DefinirServices({Resultat_Definir, Resultat_Afficher, TerminerApplication});
  CleCarte_DefinirSignataire(Cps_SignerCondensat);  // the TLS client's card key signs on the CPS card
  installer_services_cps();
  Teleservices_InstallerAssertions();  // the card side's signed and patient-card assertions
  installer_services_lecteur_servi();
  RelaisClient_Installer({LireRessourcePS, Cps_LireEtatCarte, Incident_Rapporter, &Mode_KOB,
                          &Interact_en_cours, szParam_KOB, sizeof szParam_KOB});
  // After the relay's services: the HTTPS fetch and the second host over the ones it set.
  Teleservices_InstallerEchanges();
  installer_relais_et_scanner();  // relay, scanner
  installer_personnes();  // beneficiary records, speciality classes
  ADRi_Installer();  // online rights request: 406, 9406 and the automatic requests
  SELAMC_Installer();  // complementary-insurer directory: 8409, 409, the invoice's @DRE search, the reset per beneficiary
  TeleservicesAM_Installer();  // IMTi, DMTi, HRi, ALDi: 400 to 405, 9403, 9405, the automatic ALDi
  INSi_Installer();  // identity queries: 6400, 7400, 8400, 9400 and the query after a card read
  EOB_Installer();  // electronic patient card: 423 to 428, the shutdown's destruction, remote signature
  ServiceAMC_Installer();  // complementary-insurer rights and commitment requests: 408, 9408
  SignatureDMP_Installer();  // 510, the signature of a document for the shared medical record
  DMP_Installer();  // shared medical record: 501 to 509, 521, 522, 531
  QuestionAccident_Installer();  // the common-law accident question of invoice templates
  DefinitionFacture_Installer();  // the invoice definition that opens command 61
  SaisieActes_Installer();  // act entry of command 61, its copy of the mode for the scanner, 23
  AssistanceAMO_Installer();  // 55, the AMO amounts recorded for the next closing
  ReglesParActe_Installer();  // the per-act rules that act entry runs on each act
  FacturesTypes_Installer();  // invoice templates of 172 to 174, 182, 183 and 61's "/ACTES_<name>"
  FichierDonnees_Installer();  // 64's invoice data file: the card and output blocks, the restore
  RelectureFacture_Installer();  // 62's DRE cancellation, 50's patient and nature of insurance re-read
  RectificationDRE_Installer();  // 63's rectifying DRE, priced again by the complementary tariff front
  VidageBlocs_Installer();  // 140 to 142: the invoice data file's block dumps
  ClotureFacture_Installer();  // 64's invoice closing (totals, Facture.par) and the templates' closing
  MontantsFinaux_Installer();  // closing's care-pathway surcharge, cleared CCAM bases, flat participation
  PrixUnitaire_Installer();  // closing's act pricing and act entry's base rate
  FichiersFacture_Installer();  // 64's invoice files and index, 122's S, V, W, the current invoice number
  RechargementFacture_Installer();  // 9122 and 122's L: a stored invoice reloaded; 39 OCT, 749 scanner settings
  SecurisationDifferee_Installer();  // 65 and 66: deferred securing and the replacement of the parts
  ImpressionsFacture_Installer();  // the main window's care sheet (the duplicates' pages are 84's, 85's)
  Dessin_Installer();  // its texts drawn on the window's surface, nothing outside a drawing
  Quittance_Installer();  // 80, 81, 82: the receipt shown or printed, the exam voucher
  ReglementFacture_Installer();  // 186, 187: the patient's and the insurers' payments of an invoice
  Duplicatas_Installer();  // 84, 85, 985: the FSE and DRE duplicates, the care sheet
  DetailCCAM_Installer();  // act entry's CCAM detail, teeth and CCAM-43a writers
  TablesDentaires_Installer(), CodesLPP_Installer();  // teeth, dental acts, LPP items and classes
  ConsultationsCCAM_Installer();  // the CCAM-22 indicator of the invoice's FSE test
  ReglesGenerales_Installer();  // the invoice head's general rules, rule forcing, the invoice exoneration
  ReglesFinales_Installer();  // closing's final rules and post-AMC check, the "MSORB" test's derogation acts
  Exoneration_Installer(), DatesReference_Installer();  // closing's and pricing's exoneration, 64's device coherence and reference dates
  ActesSecondaires_Installer();  // closing's automatic secondary acts (ATD, DHT, DDT, DLT)
  MontantsAMC_Installer(), AssistanceZUV_Installer();  // closing's AMC amounts and 60's tariff assistance
  ControlesSaisie_Installer();  // the act dialog's fee, code, date and validation checks
  FonctionsCommande_Installer();  // 132, 134 CCAM consultation and filter; 56 AMC amounts, 111 host tariffs, 112 PMSS
  installer_complements_regles();
  installer_compteurs();  // invoice and batch counters, current invoice
  installer_reglages();  // settings dialogs 27, 33, 37, 137, 138, 217; remote server address
  CommandesLecteurs_Installer();  // reader resources 825, 924, 925 and the datamatrix entry 949
  ConfigurationVOD_Installer();
  DateLecteur_Installer();
  CommandesLots_Installer();
  Lots_Installer();  // 67's lot formation: selection, signing request, recording
  HistoriqueListe_Installer();  // the history listing's writers, 9102 and the history tables
  PiecesJointes_Installer(), ScannerAMC_Installer();  // attachment listing line, cache and history page; 849
  OperationsCommunes_Installer();  // the AMO service validity of the online rights request
  Purge_Installer();  // the purges of 103, 107, 108 and after a reception
  RegimesPEC_Installer();  // closing's free medical care (SMG) and APIAS agreement corrections
  EnvoiB2_Installer();  // 90 to 92: the launch and the mail transfer; 93 to 95: the sending report
  SuppressionFacture_Installer(), SynthesesLots_Installer();  // 22, 124 deletion; 146 to 148 summaries
  DialoguesLots_Installer();  // 57 the AMC care acceptance reference, 934 the claim sender
  Retours_Installer();  // acknowledgements, batches in error and without one, claim reports
  AssociationPJ_Installer();  // 601, 602 association of a scan or an external link; 604, 605 SCOR dialogs
  FormationLotsPJ_Installer();  // 603 formation of attachment batches and their SCOR B2 files
  ExportCD_Installer();  // 610 export of the attachments to CD-ROM folders
  CommandesPJ_Installer();  // 607 listing, 608 purge, 609 paper circuit, 611 deletion of attachments
  Noemie_Installer();  // 70: NOEMIE payment statements
  CourriersRetour_Installer();  // 94, 95: service messages, returned mails, received updates
  ArlSCOR_Installer(), SuiviLotsPJ_Installer();  // SCOR acknowledgements; attachment batches' service messages and check
  Installation_Installer();  // command 14 and the reload of frameworks after an installation
  CommandesMisesAJour_Installer();  // 155 to 159 through the web service and the update server
  Web_InstallerModeles();  // page templates of the result writer
  // The TCP command server (when `Serveur_TCP` is "O"), served by the worker loop.
  Tcp_OuvrirServeur(Chemin_ProfilPrincipal());
  // The local HTTP server (when `Serveur_Web` is "O"), served by the same loop.
  Web_OuvrirServeur(Chemin_ProfilPrincipal());
  Boucle_DefinirServeurs(Tcp_ServeurBoucle(), Web_ServeurBoucle());
  HistoriquesNatifs_Installer();  // native windows of 100, 104, 109; 8100, 606; 9177, 9180 (after the bases)
  // Everything is installed: what still runs on its fallback is named once.
  Services_TracerManquants();
  std::printf("App launched...\n");
  std::fflush(stdout);
  return LaunchThread();
}

int32_t TerminerApplication() {
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  if (EOB_ModeActif() != 0 && EOB_SessionValide() == 1)
    Configuration_Services().contexte_ecarte(Fen_Trace());
  liberer_zone(ZonePS);
  liberer_zone(ZoneCartePatient);
  liberer_zone(ZoneDroitsPatient);
  liberer_zone(ZoneFacture);
  Terminer_VOD();
  Terminer_ZUV();
  Terminer_KOB();
  return INILIB_FreeLibrary();
}

int32_t Application_Terminer() {
  std::printf("App Terminating...\n");
  std::fflush(stdout);
  ArreterBoucle();
  Boucle_DefinirExecutant(nullptr);
  Messages_DefinirGestionnaire(nullptr);
  return TerminerApplication();
}
