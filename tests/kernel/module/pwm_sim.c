// SPDX-License-Identifier: GPL-2.0
/*
 * A PWM chip without hardware: apply keeps the requested state and
 * get_state hands it back, so the kernel's PWM core and sysfs code run
 * unchanged above it. Two writable parameters make it refuse a change the
 * way a real controller would, to exercise the callers' error paths.
 *
 * Builds for 6.1 and later: the chip is embedded before 6.9 and comes from
 * pwmchip_alloc() from then on, and the ops carry their owner before 6.7.
 */
#include <linux/err.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/platform_device.h>
#include <linux/pwm.h>
#include <linux/version.h>

#define PWM_SIM_CHANNELS 4

static unsigned long max_period_ns;
module_param(max_period_ns, ulong, 0644);
MODULE_PARM_DESC(max_period_ns, "refuse longer periods with ERANGE (0: no limit)");

static bool fixed_polarity_while_enabled;
module_param(fixed_polarity_while_enabled, bool, 0644);
MODULE_PARM_DESC(fixed_polarity_while_enabled,
		 "refuse a polarity change on a running channel with EBUSY");

#define PWM_SIM_CHIP_ALLOC (LINUX_VERSION_CODE >= KERNEL_VERSION(6, 9, 0))

/* One entry per channel; sysfs serialises the changes of each channel. */
static struct pwm_state pwm_sim_channels[PWM_SIM_CHANNELS];

static struct platform_device *pwm_sim_device;
#if PWM_SIM_CHIP_ALLOC
static struct pwm_chip *pwm_sim_chip;
#else
static struct pwm_chip pwm_sim_embedded_chip;
static struct pwm_chip *pwm_sim_chip = &pwm_sim_embedded_chip;
#endif

static int pwm_sim_apply(struct pwm_chip *chip, struct pwm_device *pwm,
			 const struct pwm_state *state)
{
	struct pwm_state *held = &pwm_sim_channels[pwm->hwpwm];
	unsigned long limit = READ_ONCE(max_period_ns);

	if (limit && state->period > limit)
		return -ERANGE;
	if (READ_ONCE(fixed_polarity_while_enabled) && held->enabled &&
	    state->enabled && state->polarity != held->polarity)
		return -EBUSY;
	*held = *state;
	return 0;
}

static int pwm_sim_get_state(struct pwm_chip *chip, struct pwm_device *pwm,
			     struct pwm_state *state)
{
	*state = pwm_sim_channels[pwm->hwpwm];
	return 0;
}

static const struct pwm_ops pwm_sim_ops = {
	.apply = pwm_sim_apply,
	.get_state = pwm_sim_get_state,
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 7, 0)
	.owner = THIS_MODULE,
#endif
};

static int pwm_sim_chip_create(struct device *parent)
{
#if PWM_SIM_CHIP_ALLOC
	pwm_sim_chip = pwmchip_alloc(parent, PWM_SIM_CHANNELS, 0);
	if (IS_ERR(pwm_sim_chip))
		return PTR_ERR(pwm_sim_chip);
#else
	pwm_sim_chip->dev = parent;
	pwm_sim_chip->npwm = PWM_SIM_CHANNELS;
#endif
	pwm_sim_chip->ops = &pwm_sim_ops;
	return 0;
}

static void pwm_sim_chip_release(void)
{
#if PWM_SIM_CHIP_ALLOC
	pwmchip_put(pwm_sim_chip);
#endif
}

static int __init pwm_sim_init(void)
{
	int err;

	pwm_sim_device = platform_device_register_simple("pwm-sim", PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(pwm_sim_device))
		return PTR_ERR(pwm_sim_device);

	err = pwm_sim_chip_create(&pwm_sim_device->dev);
	if (err)
		goto unregister;
	err = pwmchip_add(pwm_sim_chip);
	if (err)
		goto release;
	return 0;

release:
	pwm_sim_chip_release();
unregister:
	platform_device_unregister(pwm_sim_device);
	return err;
}

static void __exit pwm_sim_exit(void)
{
	pwmchip_remove(pwm_sim_chip);
	pwm_sim_chip_release();
	platform_device_unregister(pwm_sim_device);
}

module_init(pwm_sim_init);
module_exit(pwm_sim_exit);

MODULE_DESCRIPTION("Simulated PWM chip for testing sysfs users");
MODULE_LICENSE("GPL");
