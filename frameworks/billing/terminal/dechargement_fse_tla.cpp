// The unload of the invoices made on the portable reader terminal, shared by its two forms
// (dechargement_fse.h): the session layer, the request and its approval control, the record loop
// with its constant fields, and KOB_DechargerFSETLANC, the non-ciphered form (groups 75, rows of
// function 61, no fleet tracking). Every mark and copy is taken only within the bytes received or
// the field it comes from.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "chargement_tla.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "dechargement_fse.h"
#include "dechargement_tla.h"
#include "lecteur_parc.h"
#include "pont_script.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "reponses_dechargement.h"
#include "services_attendus.h"
#include "zone_sortie.h"

namespace kob {

namespace dechargement_fse {

Parc::~Parc() {
  liberer(article);
  liberer(article_facture);
}

namespace {

using chargement::Liaison;
using chargement::Tampon;

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t KILO = 1024;
constexpr uint8_t PREMIER = 0x02, SUIVANT = 0x03;
constexpr uint16_t REPONSE_MIN = 3;
constexpr uint8_t TYPE_TEXTE = 3;

// A script run with its arguments; 0 (outputs untouched) when it cannot be called.
Statut script_facultatif(AppelScript& appel, const char* nom, std::initializer_list<jsval> arguments) {
  const Statut s = appel.appeler(nom, arguments);
  return s == KOB_ERR_EXECUTION_SCRIPT ? KOB_OK : s;
}

Statut controle_homologation(const std::string& bloc) {
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  return script_facultatif(appel, "KOB_DFTControleHomolog", {appel.texte(bloc)});
}

jsval entier(uint64_t v) { return INT_TO_JSVAL(static_cast<int32_t>(v & 0x3FFFFFFF)); }

// The output sized by the form's script: (total, article length, count) for the ciphered form,
// (total, count) for the other; a size of 0 is 0xFFFF.
Statut allouer_sortie(const Forme& f, const Annonce& a, ZData* sortie) {
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  int64_t taille = 0;
  const Statut s =
      f.parc != nullptr
          ? script_facultatif(appel, f.script_taille,
                              {entier(a.total), entier(f.parc->lg_article_facture), INT_TO_JSVAL(a.nombre)})
          : script_facultatif(appel, f.script_taille, {entier(a.total), INT_TO_JSVAL(a.nombre)});
  if (s != KOB_OK) return s;
  if (appel.lire_entier(0, &taille) != KOB_OK || taille <= 0) return KOB_ERR_ZONE;
  return usMEMAllouerZoneSortie(static_cast<uint64_t>(taille), sortie);
}

// The output being written and its three positions.
struct Ecriture {
  ZData zone;
  PositionZData fin{}, groupe{}, champ{};
  Statut champ_texte(const uint8_t* octets, uint64_t n, bool suite) {
    return usMANAddSegmentDansDataOut(octets, n, 0, TYPE_TEXTE, suite ? 1 : 0, &champ, zone, groupe, &fin);
  }
};

// The text of "KOB_TLA_MajCplmt" and the length it gives (0xFFFF when the script fails, whatever
// its status, or gives no text).
Statut texte_complement(std::string* texte, uint8_t* longueur) {
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  if (appel.appeler("KOB_TLA_MajCplmt", {}) != KOB_OK) return KOB_ERR_ZONE;
  int64_t lg = 0;
  if (appel.lire_texte(0, texte) != KOB_OK || appel.lire_entier(1, &lg) != KOB_OK) return KOB_ERR_ZONE;
  // The script's length travels in one byte.
  *longueur = static_cast<uint8_t>(lg);
  return KOB_OK;
}

// The constant fields after invoice `occurrence` (from 1).
Statut champs_constants(const Forme& f, Ecriture& e, uint16_t occurrence) {
  uint8_t suite = 0, champ_source = 0, info = 0, debut = 0, longueur = 0;
  uint16_t groupe_source = 0;
  const char* valeur = nullptr;
  bool une_ligne = false;
  for (uint8_t mode = 1; usGTGetConstChampDechargement(mode, f.fonction_demande, &suite, &groupe_source,
                                                       &champ_source, &info, &debut, &longueur, &valeur) == KOB_OK;
       mode = 2) {
    une_ligne = true;
    if (groupe_source != 0) {
      PositionZData p{};
      uint64_t lg = 0;
      if (const Statut s = usMANGetAdresseChamp(groupe_source, occurrence, champ_source, e.zone, &p, &lg);
          s != KOB_OK)
        return s;
      // The copy stays inside the source field and inside the copy buffer's 64 bytes.
      if (longueur > COPIE_MAX || static_cast<uint64_t>(debut) + longueur > lg) return KOB_ERR_ZONE;
      uint8_t copie[COPIE_MAX] = {};
      uint64_t index = 0;
      if (usMANAvanceDansZone(e.zone, &p, debut) != KOB_OK ||
          usMANCopieDonneesZDataDansSegment(e.zone, p, longueur, copie, &index) != KOB_OK)
        return KOB_ERR_ZONE;
      if (const Statut s = e.champ_texte(copie, longueur, suite != 0); s != KOB_OK) return s;
    } else if (valeur != nullptr) {
      const uint64_t n = strnlen(valeur, longueur == 0 ? 0xFFFF : longueur);
      if (const Statut s = e.champ_texte(reinterpret_cast<const uint8_t*>(valeur), n, suite != 0); s != KOB_OK)
        return s;
    } else if (f.parc != nullptr) {
      std::string texte;
      uint8_t lg = 0;
      if (const Statut s = texte_complement(&texte, &lg); s != KOB_OK) return s;
      // The script's length of its text from the row's offset: never past the text's end.
      if (static_cast<uint64_t>(debut) + lg > texte.size()) return KOB_ERR_ZONE;
      if (const Statut s = e.champ_texte(reinterpret_cast<const uint8_t*>(texte.data()) + debut, lg, suite != 0);
          s != KOB_OK)
        return s;
    }
  }
  // The ciphered form's table must say what follows an invoice.
  return f.parc != nullptr && !une_ligne ? Statut{1} : KOB_OK;
}

// First invoice of the ciphered form: the invoice configuration article after its data, in the
// same field, then the approval characters as component type 18's version file.
Statut article_premiere_facture(const Forme& f, const Annonce& a, Ecriture& e) {
  if (f.parc == nullptr || f.parc->lg_article_facture == 0 || f.parc->article_facture == nullptr) return KOB_OK;
  if (const Statut s = e.champ_texte(f.parc->article_facture, f.parc->lg_article_facture, true); s != KOB_OK)
    return s;
  return ecrire_agrement(a.homologation);
}

// The fields after one invoice: the ciphered form exposes the invoice's complement to the scripts
// as "ZoneComplementFCF" meanwhile (an empty complement cannot be: 0xF802).
Statut apres_facture(const Forme& f, Ecriture& e, uint16_t occurrence, std::vector<uint8_t>& complement) {
  if (f.parc == nullptr) return champs_constants(f, e, occurrence);
  ZoneScript zone;
  if (complement.empty()) return KOB_ERR_ARGUMENT;
  if (const Statut s = zone.enregistrer(complement.data(), complement.size(), 0, "ZoneComplementFCF"); s != KOB_OK)
    return s;
  const Statut s = champs_constants(f, e, occurrence);
  const Statut l = zone.liberer();
  return s != KOB_OK ? s : l;
}

Statut boucle(const Forme& f, const Liaison& l, Annonce& a, Ecriture& e) {
  ZoneScript zone_homologation;
  if (f.parc != nullptr) {
    if (const Statut s = zone_homologation.enregistrer(reinterpret_cast<uint8_t*>(a.homologation.data()),
                                                       a.homologation.size(), 0, "ZoneComplementTLA");
        s != KOB_OK)
      return dechargement::fin_dialogue(l, s);
    usSSP_DonneArticleConfiguration(f.parc->article, f.parc->lg_article, &f.parc->article_facture,
                                    &f.parc->lg_article_facture);
  }
  Statut r = allouer_sortie(f, a, &e.zone);
  Tampon reponse(static_cast<uint64_t>(a.bloc_max) * KILO);
  if (r == KOB_OK && !reponse.ok()) r = KOB_ERR_MEMOIRE;
  bool premier_bloc = true;
  uint8_t dernier = 0;
  uint16_t lues = 0;
  for (uint16_t n = 1; n <= a.nombre && r == KOB_OK; ++n) {
    r = usMANAddGroupeDataOut(f.groupe, &e.fin, &e.groupe, &e.champ, e.zone);
    bool debut_facture = true;
    uint8_t fin_facture = 0;
    std::vector<uint8_t> complement;
    while (r == KOB_OK && fin_facture == 0) {
      const uint8_t message[] = {0x01, 0x04, 0x00, 0x00, f.nature, premier_bloc ? PREMIER : SUIVANT};
      uint16_t recu = 0;
      r = chargement::echanger(l, message, sizeof message, reponse, &recu);
      if (r == KOB_OK) r = dechargement::controler_enregistrement(l, reponse.data(), recu, REPONSE_MIN, 0);
      if (r != KOB_OK) break;
      BlocFacture bloc;
      r = usLECLireBlocFacture(reponse.data(), recu, debut_facture, &bloc);
      // The non-ciphered form carries no complement: its length must be 0.
      if (r == KOB_OK && debut_facture && f.parc == nullptr && bloc.lg_complement != 0) r = KOB_ERR_REPONSE_LECTEUR;
      if (r != KOB_OK) break;
      if (debut_facture && bloc.complement != nullptr)
        complement.assign(bloc.complement, bloc.complement + bloc.lg_complement);
      dernier = bloc.dernier;
      fin_facture = bloc.fin_facture;
      premier_bloc = false;
      r = e.champ_texte(reponse.data() + bloc.debut_donnees, recu - bloc.debut_donnees, !debut_facture);
      debut_facture = false;
    }
    if (r == KOB_OK && n == 1) r = article_premiere_facture(f, a, e);
    if (r == KOB_OK) r = apres_facture(f, e, n, complement);
    if (r == KOB_OK) ++lues;
  }
  if (r == KOB_OK && dernier == 0) r = KOB_ERR_NATURE_DIALOGUE;
  r = dechargement::fin_dialogue(l, r);
  if (f.parc != nullptr && r == KOB_OK && lues > 0)
    r = usSSP_ReinitArticleConfiguration(f.parc->article, f.parc->lg_article);
  const Statut liberation = zone_homologation.liberer();
  return r != KOB_OK ? r : liberation;
}

Statut controler_identifiant(const Forme& f, const char* numfact) {
  if (numfact == nullptr) return KOB_ERR_ARGUMENT;
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  if (const Statut s = script_facultatif(appel, f.script_identifiant, {appel.texte(numfact)}); s != KOB_OK)
    return s;
  // The request's field holds 9 characters: a longer identifier cannot be sent.
  if (strnlen(numfact, dechargement::TAILLE_IDENTIFIANT + 1) > dechargement::TAILLE_IDENTIFIANT) {
    tracer(MODULE, NIVEAU_ERREUR, "pcNumFact trop long");
    return KOB_ERR_ARGUMENT;
  }
  return KOB_OK;
}

}  // namespace

Statut demander_factures(uint8_t fonction, uint8_t nature, const Liaison& l, const dechargement::Ressources& r,
                         const char* code, const char* numfact, Annonce* a) {
  std::unique_ptr<Tampon> reponse;
  uint16_t recu = 0;
  bool donnees = false;
  if (const Statut s = dechargement::demander(l, r, fonction, nature, code, numfact, &reponse, &recu, &donnees);
      s != KOB_OK || !donnees)
    return s;
  AnnonceFactures lue;
  if (const Statut s = usLECLireAnnonceFactures(reponse->data(), recu, &lue); s != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "Annonce de dechargement incorrecte (%u octets)", recu);
    return s;
  }
  a->total = lue.total;
  a->nombre = lue.nombre;
  a->bloc_max = lue.bloc_max;
  if (lue.lg_homologation != 0)
    a->homologation.assign(reinterpret_cast<const char*>(lue.homologation), lue.lg_homologation);
  return KOB_OK;
}

Statut decharger(const Forme& f, const dechargement::Ressources& res, const char* pcCodePorteur,
                 const char* pcNumFact, ZData* ptZDataOut) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "%s >> IN", f.nom_couche);
  Ecriture e{*ptZDataOut};
  Statut r = dechargement::controler_parametres(res, f.nom_session, pcNumFact, false);
  if (r == KOB_OK) r = controler_identifiant(f, pcNumFact);
  if (r == KOB_OK && f.parc != nullptr) demander_article(res, f.parc);
  uint16_t lecteur = 0;
  if (r == KOB_OK) r = dechargement::initialiser_lecteur(res, &lecteur);
  if (r == KOB_OK)
    r = chargement::en_session(f.nom_session, lecteur, res.mode_tl, [&](const Liaison& l) -> Statut {
      Annonce a;
      if (const Statut s = demander_factures(f.fonction_demande, f.nature, l, res, pcCodePorteur, pcNumFact, &a);
          s != KOB_OK)
        return s;
      if (a.nombre == 0) return KOB_OK;
      // The ciphered form reads the approval characters 6 to 17.
      if (f.parc != nullptr && a.homologation.size() < HOMOLOGATION_MIN_CHIFFREE) {
        tracer(MODULE, NIVEAU_ERREUR, "Bloc d'homologation de %u octets", static_cast<unsigned>(a.homologation.size()));
        return KOB_ERR_REPONSE_LECTEUR;
      }
      if (const Statut s = controle_homologation(a.homologation); s != KOB_OK) return s;
      if (a.bloc_max == 0) {
        tracer(MODULE, NIVEAU_ERREUR, "La taille max d'un bloc lecteur doit etre < 0 !!!");
        return KOB_ERR_REPONSE_LECTEUR;
      }
      return boucle(f, l, a, e);
    });
  *ptZDataOut = e.zone;
  dechargement::rogner_sortie(ptZDataOut, e.fin);
  tracer(MODULE, NIVEAU_INFO, "%s << OUT", f.nom_couche);
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace dechargement_fse

Statut usLECDechargerFSETLANC(const dechargement::Ressources& res, const char* pcCodePorteur, const char* pcNumFact,
                              ZData* ptZDataOut) {
  return dechargement_fse::decharger(dechargement_fse::FORME_NON_CHIFFREE, res, pcCodePorteur, pcNumFact, ptZDataOut);
}

}  // namespace kob

uint16_t KOB_DechargerFSETLANC(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                               const char* pcCodePorteur, const char* pcNumFact, int16_t* psNbZDataOut,
                               uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  return kob::dechargement::entree_dechargement("KOB_DechargerFSETLANC", pcNomRessourcePS, pcNomRessourceLecteur,
                                                pcCodePorteur, pcNumFact, psNbZDataOut, TZDataOut,
                                                TTailleZoneOut, kob::usLECDechargerFSETLANC);
}
