#include "lecture_carte.h"

#include "commande.h"
#include "pages_resultats.h"
#include "zone_groupes.h"

namespace {

// The beneficiaries' page lists the command core's patient card zone. A zone chosen from before
// it becomes that one (the electronic patient card's beneficiaries are chosen, then copied into
// the card zone) takes its place while the page is built and shown, so that the page and the
// choice list speak of the same card; the card zone is given back as it was, whatever the page
// answered. The page only reads the zone.
class ZoneCarteMontree {
 public:
  ZoneCarteMontree(const uint8_t* zone, uint64_t utilise) : avant_(ZoneCartePatient) {
    ZoneCartePatient = ZoneGroupes{const_cast<uint8_t*>(zone), utilise, utilise,
                                   avant_.carte_reelle};
  }
  ~ZoneCarteMontree() { ZoneCartePatient = avant_; }
  ZoneCarteMontree(const ZoneCarteMontree&) = delete;
  ZoneCarteMontree& operator=(const ZoneCarteMontree&) = delete;

 private:
  const ZoneGroupes avant_;
};

}  // namespace

int32_t Dlg_AfficherLectureCarte(int64_t fenetre, const uint8_t* zone, uint64_t utilise) {
  const ZoneCarteMontree montree(zone, zone != nullptr ? utilise : 0);
  return boxfexp_proc_ob_html(fenetre);
}

int32_t AfficherLectureCarte(int64_t fenetre, const uint8_t* zone, uint64_t utilise) {
  return Dlg_AfficherLectureCarte(fenetre, zone, utilise) != 0 ? 1 : 0;
}
